// SPDX-License-Identifier: GPL-3.0-or-later
#include "velmor_session.h"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>

ScratchDrive::ScratchDrive(const std::string& ini) {
    char name[] = "/tmp/velmor-e2e-XXXXXX";
    root = mkdtemp(name);
    std::filesystem::create_directories(root / "SP");
    std::filesystem::create_directories(root / "UPLOAD");
    write("SP/VELMOR.INI", ini);
    write("UPLOAD/news.txt", "Neuigkeiten\r\n");
}

ScratchDrive::~ScratchDrive() {
    std::filesystem::remove_all(root);
}

void ScratchDrive::write(const std::string& relative, const std::string& content) const {
    std::ofstream(root / relative, std::ios::binary) << content;
}

std::string ScratchDrive::read(const std::string& relative) const {
    std::ifstream file(root / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

PtyOptions velmorOn(const ScratchDrive& drive, const std::string& term) {
    PtyOptions options;
    options.program = VELMOR_BINARY_PATH;
    options.term = term;
    options.environment = {"VELMOR_DRIVES=C=" + drive.root.string(), "SPDIR=C:\\SP"};
    return options;
}

int exitCode(const PtySession& s) {
    return s.exited && WIFEXITED(s.status) ? WEXITSTATUS(s.status) : -1;
}

void answer(PtySession& s, const std::string& text, const std::string& shown) {
    typeText(s, text);
    pressKey(s, VTERM_KEY_ENTER);
    ASSERT_TRUE(waitForText(s, shown)) << "waiting for " << shown;
}

void answerUpToTheFileName(PtySession& s) {
    ASSERT_TRUE(waitForText(s, "Datenübertragung zu Box: _"));
    answer(s, "Q0BOX", "Box: Q0BOX");
    answer(s, "", "Call: _");
    answer(s, "", "C:\\UPLOAD\\");
    answer(s, "INFO", ": INFO");
    answer(s, "", "Q0BOX : _");
}

std::string cellsText(const PtySession& s, int row, int first, int last) {
    std::string text;
    for (int column = first; column <= last; ++column)
        text += ptyCell(s, row, column).glyph;
    return text;
}

bool waitForField(PtySession& s, int row, int column) {
    const bool there = waitUntil(s, [row, column](const PtySession& session) {
        const PtyCursor cursor = ptyCursor(session);
        return session.cursorVisible && cursor.row == row && cursor.column == column;
    });
    return there && waitForQuiet(s);
}

bool cursorShapeReset(const PtySession& s, const std::string& term) {
    // The Linux console has its own sequences; types without a shape capability get none.
    const bool linuxConsole = term.starts_with("linux");
    const std::string reset = linuxConsole ? "\x1b[?0c" : "\x1b[0 q";
    const std::string underline = linuxConsole ? "\x1b[?2c" : "\x1b[4 q";
    const std::string block = linuxConsole ? "\x1b[?4c" : "\x1b[2 q";
    const std::size_t last = s.output.rfind(reset);
    if (last == std::string::npos)
        return s.output.find(underline) == std::string::npos &&
               s.output.find(block) == std::string::npos;
    return s.output.find(underline, last) == std::string::npos &&
           s.output.find(block, last) == std::string::npos;
}

std::string todayOnTheForm() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%d.%m.%y", &local);
    return text;
}

void expectTerminalRestored(PtySession& s, const std::string& term) {
    EXPECT_TRUE(sameSettings(ptySettings(s), s.initial)) << "tty settings changed";
    EXPECT_TRUE(s.cursorVisible);
    EXPECT_TRUE(cursorShapeReset(s, term)) << "an odd cursor shape is left on";
    EXPECT_FALSE(applicationCursorKeys(s)) << "keypad transmit mode left on";
    const std::vector<std::string> switches = modeSwitches(s.output);
    const auto keypad = std::find_if(switches.rbegin(), switches.rend(), [](const std::string& e) {
        return e == "ESC =" || e == "ESC >";
    });
    EXPECT_TRUE(keypad == switches.rend() || *keypad == "ESC >") << "application keypad left on";
    EXPECT_FALSE(s.altScreen);
    EXPECT_EQ(ptyCursor(s).row, 25) << "the prompt belongs below the last screen";
    EXPECT_EQ(ptyRowText(s, 25), std::string(80, ' '));
}
