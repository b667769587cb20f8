// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A command script in a real temporary folder, written on the headless console.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "script/script.h"
#include "support/tempdir.h"

using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;
using namespace velmor::console;
using namespace velmor::script;

struct ScriptTest : ::testing::Test {
    TempDir tmp;    // holds VELMOR.DO
    RunState state; // mailbox Q0MB, COL2 ... COL6; one recipient

    void SetUp() override {
        openHeadlessConsole({}, CalendarDate{2026, 12, 22});
        state.scriptPath = tmp.path + "\\VELMOR.DO";
        state.mailbox = {"Q0MB", "COL2", "COL3", "COL4", "COL5", "COL6"};
        state.recipientCount = 1;
        openScript(state);
    }
    void TearDown() override {
        closeScript(state);
        closeConsole();
    }

    // What the writer told of each pass's first block: its title, a blank and "T" or "B".
    std::vector<std::string> told;
    WrittenPass writePass(const std::string& recipient) {
        return writeSendBlocks(state, recipient, [this](const SendBlock& first) {
            told.push_back(std::string(first.title) + (first.asText ? " T" : " B"));
        });
    }

    // Closes the script and returns its bytes.
    std::string scriptBytes() {
        closeScript(state);
        return tmp.read("VELMOR.DO");
    }
    // Closes the script and returns its lines; every line must end in CR LF.
    std::vector<std::string> scriptLines() {
        const std::string bytes = scriptBytes();
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos;
             start = end + 2)
            lines.push_back(bytes.substr(start, end - start));
        EXPECT_EQ(start, bytes.size()) << "bytes after the last CR LF";
        return lines;
    }
};

// Cells of one screen row as code page 437 text.
inline std::string screenText(int row, int column, int length) {
    std::string text;
    for (int c = column; c < column + length; ++c)
        text += static_cast<char>(cellAt(consoleScreen(), row, c).ch);
    return text;
}

inline bool hasColor(int row, int column, int fg, int bg) {
    const Cell& cell = cellAt(consoleScreen(), row, column);
    return cell.fg == fg && cell.bg == bg;
}
