// SPDX-License-Identifier: GPL-3.0-or-later
// The check over any bytes: a hand-edited script and a received text, both outside input. The
// text rules, fed in blocks of any size, must agree with a plain reading of the whole text; the
// script reader must neither crash nor break its order of weight or the row width, and its list
// must hold as many lines as it counts problems.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "check/check.h"
#include "check/summary.h"
#include "check/textscan.h"
#include "core/error.h"
#include "fuzz_support.h"
#include "platform/paths.h"

namespace {

struct Expected {
    TextEnd end = TextEnd::none;
    std::uint64_t line = 0;
    bool nul = false;
};

// The whole text at once: line starts after CR LF, CR or LF; the mailbox ends it at the first
// line beginning with /EX, or at a Ctrl+Z with anything but Ctrl+Z, CR and LF behind it.
Expected expectedEnd(const std::string& text) {
    Expected e;
    e.nul = text.find('\0') != std::string::npos;
    const std::size_t z = text.find('\x1A');
    const auto lineOf = [&text](std::size_t at) {
        std::uint64_t line = 1;
        for (std::size_t i = 0; i < at; ++i)
            line += text[i] == '\r' || (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'));
        return line;
    };
    for (std::size_t at = 0; at < text.size() && at < z; ++at) {
        const bool lineStart = at == 0 || text[at - 1] == '\r' || text[at - 1] == '\n';
        if (lineStart && text.compare(at, 1, "/") == 0 && at + 2 < text.size() &&
            (text[at + 1] | 0x20) == 'e' && (text[at + 2] | 0x20) == 'x') {
            e.end = TextEnd::exLine;
            e.line = lineOf(at);
            return e;
        }
    }
    if (z != std::string::npos &&
        text.find_first_not_of(std::string("\x1A\r\n", 3), z) != std::string::npos) {
        e.end = TextEnd::ctrlZ;
        e.line = lineOf(z);
    }
    return e;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // Byte 0: the block size of the scan; byte 1: how much of the rest is the text.
    const std::size_t block = data[0] % 17 + 1;
    const std::string rest = inputText(data + 2, size - 2);
    const std::size_t split = rest.size() * data[1] / 255;
    const std::string text = rest.substr(0, split);
    const std::string script = rest.substr(split);

    TextScan scan;
    for (std::size_t at = 0; at < text.size(); at += block)
        scanTextBytes(scan, text.data() + at, std::min(block, text.size() - at));
    const Expected e = expectedEnd(text);
    check(scan.end == e.end, "the text ends where a plain reading ends it");
    check(scan.endLine == e.line, "at the same line");
    check(scan.nul == e.nul, "a NUL byte is seen");

    static const std::string folder = [] {
        const std::string c = scratchFolder() + "/c";
        std::filesystem::create_directories(c);
        DriveMap map;
        std::string bad;
        check(parseDriveMap("C=" + c, map, bad), "drive map");
        setDriveMap(map);
        return scratchFolder();
    }();
    writeWholeFile(folder + "/c/T.TXT", text);
    writeWholeFile(folder + "/c/VELMOR.INI", "Q0MB;COL2;COL3;COL4;COL5;COL6\r\n");
    writeWholeFile(folder + "/c/S.DO", script);
    ScriptCheck result;
    ScriptReading reading = ScriptReading::checked;
    std::string listed;
    try {
        reading = checkScript("C:\\S.DO", "C:\\", {"C:\\SKIPPED.B01"}, result);
        if (reading == ScriptReading::checked)
            writeProblemList(result, [&listed](std::string_view piece) {
                listed += piece;
                return true;
            });
    } catch (const RunError&) {
        check(false, "a script that opens is checked without an error");
    }
    if (reading == ScriptReading::checked)
        check(static_cast<long long>(std::count(listed.begin(), listed.end(), '\n')) ==
                  problemCount(result),
              "the list holds every problem counted");
    const std::vector<Problem> leading = leadingProblems(result, 4);
    for (std::size_t i = 1; i < leading.size(); ++i)
        check(problemWeight(leading[i - 1].kind) <= problemWeight(leading[i].kind),
              "problems come in their order of weight");
    for (const Problem& problem : leading)
        check(problemText(problem, summaryWidth).size() <= summaryWidth, "a problem fits its row");
    for (const std::string& row : summaryRows("C:\\S.DO", result, "velmor --check S.DO"))
        check(row.size() <= summaryWidth, "every row fits");
    return 0;
}
