// SPDX-License-Identifier: GPL-3.0-or-later
// The text-line reader over any bytes, checked against a plain split of the same bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/error.h"
#include "platform/textfile.h"

using namespace velmor::core;
using namespace velmor::platform;

namespace {

// CR LF, CR or a lone LF ends a line; a last line without an end still counts; a Ctrl+Z ends the
// text.
std::vector<std::string> expectedLines(const std::string& file) {
    const std::string bytes = file.substr(0, file.find('\x1A'));
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n') {
            line += bytes[i];
            continue;
        }
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        lines.push_back(line);
        line.clear();
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Input starting with 'P': two bytes give a number of filler bytes put before the rest, so short
// inputs reach the reader's block borders and the line limit.
std::string fileBytes(const std::uint8_t* data, std::size_t size) {
    if (size < 3 || data[0] != 'P') return inputText(data, size);
    const std::size_t filler = (static_cast<std::size_t>(data[1]) << 8 | data[2]) * 2;
    return std::string(filler, 'x') + inputText(data + 3, size - 3);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes = fileBytes(data, size);
    const std::string path = scratchFolder() + "/LINES.TXT";
    writeWholeFile(path, bytes);
    const std::vector<std::string> expected = expectedLines(bytes);

    TextReader reader;
    openTextReader(reader, path);
    std::size_t count = 0;
    try {
        while (!atEndOfText(reader)) {
            const std::string line = readTextLine(reader);
            check(line.size() <= maxTextLine, "no line is longer than the limit");
            check(line.find_first_of("\r\n") == std::string::npos, "no line holds CR or LF");
            check(count < expected.size() && line == expected[count], "lines are read as written");
            ++count;
        }
        check(count == expected.size(), "every line is read");
        try {
            readTextLine(reader);
            check(false, "reading past the end fails");
        } catch (const RunError& e) {
            check(e.code == 62, "reading past the end is error 62");
        }
    } catch (const RunError& e) {
        check(e.code == 14, "only an overlong line fails");
        check(count < expected.size() && expected[count].size() > maxTextLine,
              "the line that fails is too long");
    }
    closeTextReader(reader);
    return 0;
}
