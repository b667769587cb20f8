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

using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;
using namespace velmor::check;

namespace {

struct Expected {
    std::uint64_t firstLine[textRuleCount] = {};
    unsigned char controlByteValue = 0;
};

// The whole text at once, line by line: lines end at CR LF, CR or LF; the text at its first
// Ctrl+Z; nothing after the first NUL counts, and a text with a NUL is no UTF-8.
Expected expectedFindings(const std::string& text) {
    Expected e;
    const auto lineOf = [&text](std::size_t at) {
        std::uint64_t line = 1;
        for (std::size_t i = 0; i < at; ++i)
            line += text[i] == '\r' || (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'));
        return line;
    };
    const auto note = [&e](TextRule rule, std::uint64_t line) {
        std::uint64_t& first = e.firstLine[static_cast<std::size_t>(rule)];
        if (first == 0) first = line;
    };
    const std::size_t nul = text.find('\0');
    const std::size_t z = text.find('\x1A');
    const std::size_t end = std::min(nul, z); // the text the rules look at
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    const auto isLineEnd = [](char c) { return c == '\r' || c == '\n'; };
    const auto startsWith = [&](std::size_t at, std::string_view word) {
        if (at + word.size() > std::min(end, text.size())) return false;
        for (std::size_t i = 0; i < word.size(); ++i)
            if (lower(text[at + i]) != word[i]) return false;
        return true;
    };
    for (std::size_t at = 0; at < end && at < text.size(); ++at) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        const bool lineStart = at == 0 || isLineEnd(text[at - 1]);
        const std::uint64_t line = lineOf(at);
        if (lineStart && startsWith(at, "/ex")) note(TextRule::exLine, line);
        if (lineStart && startsWith(at, "/ab")) note(TextRule::abortLine, line);
        if (at == 0 && text.compare(0, 2, "R:") == 0 && end >= 2) note(TextRule::routingHeader, 1);
        if (c == 0x18)
            note(TextRule::ctrlX, line);
        else if (c == 0x01 && lineStart)
            note(TextRule::ctrlA, line);
        else if (c == 0x08 || c == 0x14 || c == 0x7F) {
            if (e.firstLine[static_cast<std::size_t>(TextRule::controlByte)] == 0)
                e.controlByteValue = c;
            note(TextRule::controlByte, line);
        }
        if (c == '\n' && (at == 0 || text[at - 1] != '\r')) note(TextRule::loneLf, line);
        if (startsWith(at, "***end")) note(TextRule::starEnd, line);
    }
    // UTF-8: every byte from 128 on in a whole sequence, and one sequence at least.
    if (nul == std::string::npos) {
        bool whole = true, any = false;
        std::uint64_t first = 0;
        for (std::size_t at = 0; whole && at < std::min(end, text.size());) {
            const auto c = static_cast<unsigned char>(text[at]);
            if (c < 0x80) {
                ++at;
                continue;
            }
            const int more = c >= 0xC2 && c <= 0xDF   ? 1
                             : c >= 0xE0 && c <= 0xEF ? 2
                             : c >= 0xF0 && c <= 0xF4 ? 3
                                                      : 0;
            whole = more > 0;
            for (int k = 1; whole && k <= more; ++k) {
                if (at + k >= std::min(end, text.size())) {
                    whole = false;
                    break;
                }
                const auto next = static_cast<unsigned char>(text[at + k]);
                unsigned char low = 0x80, high = 0xBF;
                if (k == 1 && c == 0xE0) low = 0xA0;
                if (k == 1 && c == 0xED) high = 0x9F;
                if (k == 1 && c == 0xF0) low = 0x90;
                if (k == 1 && c == 0xF4) high = 0x8F;
                whole = next >= low && next <= high;
            }
            if (whole && !any) first = lineOf(at);
            any = true;
            at += static_cast<std::size_t>(more) + 1;
        }
        if (whole && any) note(TextRule::utf8, first);
    }
    // The lines that end before the first NUL, the last one at the Ctrl+Z or the end of the file.
    for (std::size_t from = 0; from <= std::min(end, text.size());) {
        std::size_t to = from;
        while (to < text.size() && to < end && !isLineEnd(text[to]))
            ++to;
        // JNOS splits a line over 127 characters, also one a NUL or Ctrl+Z cuts short.
        const std::string tail = text.substr(from, to - from);
        if (tail.size() > textLineMax) note(TextRule::longLine, lineOf(from));
        if (to == nul) break;
        if (tail.ends_with("NNNN") || tail.ends_with("nnnn"))
            note(TextRule::endMarker, lineOf(from));
        if (to >= std::min(end, text.size())) break;
        from = to + (text.compare(to, 2, "\r\n") == 0 ? 2 : 1);
    }
    if (z < nul && text.find_first_not_of(std::string("\x1A\r\n", 3), z) < nul)
        note(TextRule::ctrlZ, lineOf(z));
    if (nul != std::string::npos) note(TextRule::nul, lineOf(nul));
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

    // In small blocks, and whole: from 128 bytes on, the scan takes 64 at a time.
    const Expected e = expectedFindings(text);
    for (const std::size_t size : {block, text.size() + 1}) {
        TextScan scan;
        for (std::size_t at = 0; at < text.size(); at += size)
            scanTextBytes(scan, text.data() + at, std::min(size, text.size() - at));
        finishTextScan(scan);
        for (std::size_t r = 0; r < textRuleCount; ++r)
            check(scan.firstLine[r] == e.firstLine[r], "each rule where a plain reading finds it");
        check(scan.controlByteValue == e.controlByteValue, "the same control byte");
    }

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
