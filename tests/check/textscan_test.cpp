// SPDX-License-Identifier: GPL-3.0-or-later
// What the mailboxes on the way do with a text upload: each rule beside its near misses, fed
// whole and in blocks of every size, so that a "/EX", a "NNNN" or a CR LF split between two reads
// is still seen.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "check/textscan.h"

using namespace velmor::check;

namespace {

using Findings = std::vector<std::pair<TextRule, std::uint64_t>>;

struct Case {
    const char* name;
    std::string text;
    Findings found; // in the order of TextRule
    unsigned char control = 0;
};

// "abortLine 2, controlByte 5 (08)": short to write in a case, and clear where one fails.
std::string described(const Findings& found, unsigned char control) {
    static const char* const names[] = {
        "exLine",  "ctrlZ",         "nul",         "abortLine", "ctrlX",  "ctrlA", "endMarker",
        "starEnd", "routingHeader", "controlByte", "longLine",  "loneLf", "utf8"};
    static_assert(std::size(names) == textRuleCount);
    std::string text;
    for (const auto& [rule, line] : found) {
        text += (text.empty() ? "" : ", ") + std::string(names[static_cast<int>(rule)]) + " " +
                std::to_string(line);
        if (rule == TextRule::controlByte) {
            char hex[8];
            std::snprintf(hex, sizeof hex, " (%02X)", control);
            text += hex;
        }
    }
    return text;
}

std::string described(const TextScan& scan) {
    Findings found;
    for (std::size_t r = 0; r < textRuleCount; ++r)
        if (scan.firstLine[r] != 0) found.emplace_back(static_cast<TextRule>(r), scan.firstLine[r]);
    return described(found, scan.controlByteValue);
}

TextScan scanned(const std::string& text, std::size_t block) {
    TextScan scan;
    for (std::size_t at = 0; at < text.size(); at += block)
        scanTextBytes(scan, text.data() + at, std::min(block, text.size() - at));
    finishTextScan(scan);
    return scan;
}

// Both ways of scanning 64 bytes, where the processor has the wider one.
struct TextScanWidth : testing::TestWithParam<bool> {
    void SetUp() override {
        if (useWideTextScan(GetParam()) != GetParam()) GTEST_SKIP() << "no AVX2 here";
    }
    void TearDown() override { useWideTextScan(true); }
};

INSTANTIATE_TEST_SUITE_P(TextScan, TextScanWidth, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& width) {
                             return width.param ? "Wide" : "Plain";
                         });

TEST_P(TextScanWidth, EachRuleAndItsNearMisses) {
    using enum TextRule;
    const std::string z(1, '\x1A'), zero(1, '\0'), far(100, 'q');
    const Case cases[] = {
        {"plain", "eins\r\nzwei\r\n", {}},
        {"empty", "", {}},
        // /EX and /AB at a line start, any case
        {"/EXTRA at a line start", "eins\r\n/EXTRA\r\ndrei\r\n", {{exLine, 2}}},
        {"/ex lower case", "eins\r\nzwei\r\n/ex\r\n", {{exLine, 3}}},
        {"/Ex on the first line", "/Ex", {{exLine, 1}}},
        {"blank before /EX", "eins\r\n /EX\r\n", {}},
        {"X/EX", "X/EX\r\n", {}},
        {"/E alone", "eins\r\n/E\r\nX\r\n", {}},
        {"/EX after LF only", "a\nb\n/EX\n", {{exLine, 3}, {loneLf, 1}}},
        {"/EX after CR only", "a\rb\r/EX\r", {{exLine, 3}}},
        {"CR LF counts once", "a\r\n\r\n/EX", {{exLine, 3}}},
        {"LF CR counts twice", "a\n\r/EX", {{exLine, 3}, {loneLf, 1}}},
        {"/ABORT", "eins\r\n/ABORT\r\n", {{abortLine, 2}}},
        {"/ab lower case", "/ab", {{abortLine, 1}}},
        {"blank before /AB", " /AB\r\n", {}},
        {"X/AB", "X/AB\r\n", {}},
        {"/A alone", "/A\r\nB\r\n", {}},
        {"/AX and /EB", "/AX\r\n/EB\r\n", {}},
        {"/AB and then /EX", "/ab\r\n/ex\r\n", {{exLine, 2}, {abortLine, 1}}},
        // Ctrl+Z ends the text
        {"final Ctrl+Z", "eins\r\nzwei\r\n" + z, {}},
        {"Ctrl+Z, line ends and more Ctrl+Z", "eins" + z + "\r\n" + z + z + "\n", {}},
        {"zwei^Z CR LF drei", "eins\r\nzwei" + z + "\r\ndrei\r\n", {{ctrlZ, 2}}},
        {"Ctrl+Z then /EX", "a\r\n" + z + "\r\n/EX\r\n", {{ctrlZ, 2}}},
        {"/EX then Ctrl+Z", "/EX\r\n" + z + "x", {{exLine, 1}, {ctrlZ, 2}}},
        {"/ then Ctrl+Z", "/" + z + "x", {{ctrlZ, 1}}},
        {"Ctrl+Z then a control byte", "a" + z + "\b\x18", {{ctrlZ, 1}}},
        // NUL: nothing after it is looked at
        {"NUL", "ab" + zero + "cd\r\n", {{nul, 1}}},
        {"NUL after /EX", "/EX\r\n" + zero, {{exLine, 1}, {nul, 2}}},
        {"/EX after NUL", "a" + zero + "\r\n/EX\r\n\b", {{nul, 1}}},
        {"NUL after Ctrl+Z", "a" + z + "\r\n" + zero, {{nul, 2}}},
        // Ctrl+X anywhere, Ctrl+A at a line start
        {"Ctrl+X in a line",
         "eins\r\nzw\x18"
         "ei\r\n",
         {{ctrlX, 2}}},
        {"Ctrl+X at a line start", "\x18", {{ctrlX, 1}}},
        {"Ctrl+A at a line start", "eins\r\n\x01zwei\r\n", {{ctrlA, 2}}},
        {"Ctrl+A after LF only", "eins\n\x01", {{ctrlA, 2}, {loneLf, 1}}},
        {"Ctrl+A in a line", "ei\x01ns", {}},
        // NNNN or nnnn at a line end; ***END anywhere, any case
        {"NNNN", "eins\r\nNNNN\r\nzwei\r\n", {{endMarker, 2}}},
        {"nnnn after text, LF", "73 de Q0ABC nnnn\n", {{endMarker, 1}, {loneLf, 1}}},
        {"NNNN before a final Ctrl+Z", "NNNN" + z, {{endMarker, 1}}},
        {"NNNN on the last line", "a\r\nxNNNN", {{endMarker, 2}}},
        {"NnNn and nnNN", "NnNn\r\nnnNN\r\nNNNn\r", {}},
        {"NNNN in a line", "NNNN mehr\r\n", {}},
        {"NNNN and a blank", "NNNN \r\n", {}},
        {"NNN", "NNN\r\nNN\r\nNN\r\n", {}},
        {"***END, CR", "a\r***END\rb", {{starEnd, 2}}},
        {"***end on the last line", "eins\r\nText ***end", {{starEnd, 2}}},
        {"***END in a line", "***END.\r\n", {{starEnd, 1}}},
        {"***ENDE***", "eins\r\nzwei ***EnDe*** drei\r\n", {{starEnd, 2}}},
        {"**END", "**END\r\n", {}},
        {"**END after LF", "x\n**END\r\n", {{loneLf, 1}}},
        {"*** END", "*** END\r\n", {}},
        {"***EN and D on the next line", "***EN\r\nD\r\n", {}},
        // R: on the first line only, as written
        {"R: line first", "R:270102/1200Z @:Q0BOX\r\nText\r\n", {{routingHeader, 1}}},
        {"R: alone", "R:", {{routingHeader, 1}}},
        {"a later R: line", "Text\r\nR:270102/1200Z\r\n", {}},
        {"R: after an empty line", "\r\nR:x\r\n", {}},
        {"blank before R:", " R:x\r\n", {}},
        {"r: lower case", "r:x\r\n", {}},
        {"R; and R", "R;x\r\nR", {}},
        // other control bytes
        {"Backspace", "eins\r\nzwei\bdrei\r\n", {{controlByte, 2}}, 0x08},
        {"DEL", "a\x7F", {{controlByte, 1}}, 0x7F},
        {"Ctrl+T", "\x14zeile", {{controlByte, 1}}, 0x14},
        {"VT, ESC, BEL pass", "a\r\n\x0B\x1B[31mrot\x1B[0m\x07\r\n", {}},
        {"the first control byte names it", "\x1B[0m\x7F\r\n\b", {{controlByte, 1}}, 0x7F},
        {"TAB and FF", "a\tb\r\n\f\r\n", {}},
        {"a control byte, then Ctrl+X, Ctrl+A and NUL far on",
         "\b" + far + "\x18" + far + "\r\n\x01" + far + zero,
         {{nul, 2}, {ctrlX, 1}, {ctrlA, 2}, {controlByte, 1}, {longLine, 1}},
         0x08},
        {"a control byte, then Ctrl+Z far on",
         "\b" + far + z + "x",
         {{ctrlZ, 1}, {controlByte, 1}},
         0x08},
        {"bytes from 128 on",
         "Gr\x81\xE1"
         "e \xFF\x80\xB3\r\n",
         {}},
        // a line over 127 characters; CR and LF are no characters of it
        {"127 characters", std::string(127, 'a') + "\r\n" + std::string(127, 'b'), {}},
        {"128 characters", "x\r\n" + std::string(128, 'a') + "\r\n", {{longLine, 2}}},
        {"128 on the last line", "x\r" + std::string(128, 'a'), {{longLine, 2}}},
        {"128 after a final Ctrl+Z", std::string(127, 'a') + z + std::string(9, 'a'), {{ctrlZ, 1}}},
        // lone LF line ends; CR alone ends a line for every mailbox
        {"a lone LF among CR LF", "a\r\nb\nc\r\n", {{loneLf, 2}}},
        {"CR alone", "a\rb\r", {}},
        {"LF after a final Ctrl+Z", "a\r\n" + z + "\n", {}},
        // UTF-8: one sequence at least, none amiss
        {"UTF-8 umlauts",
         "eins\r\nGr\xC3\xBC\xC3\x9F"
         "e\r\n",
         {{utf8, 2}}},
        {"UTF-8 of 3 and 4 bytes", "\xE2\x82\xAC \xF0\x9F\x98\x80", {{utf8, 1}}},
        {"UTF-8, then a code page 437 umlaut", "\xC3\xBC\r\nS\x81\x64", {}},
        {"a sequence cut short at the end", "a\xC3", {}},
        {"a sequence cut by a line end", "\xC3\r\n\xBC", {}},
        {"a sequence cut by a letter", "\xE2\x82x\xAC", {}},
        {"overlong", "\xC0\xAF\xC3\xBC", {}},
        {"surrogate", "\xED\xA0\x80", {}},
        {"past U+10FFFF", "\xF4\x90\x80\x80", {}},
        {"UTF-8 before a final Ctrl+Z", "\xC3\xA4" + z, {{utf8, 1}}},
    };
    for (const Case& c : cases)
        for (std::size_t block = 1; block <= c.text.size() + 1; ++block) {
            SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(block));
            EXPECT_EQ(described(scanned(c.text, block)), described(c.found, c.control));
        }
    // The bytes are looked at 64 at a time: each case behind two lines, at every place in the
    // 64, and before line ends that change none of its findings, whole and in blocks that end
    // anywhere. An R: is then no longer on the first line.
    for (const Case& c : cases) {
        Findings found;
        for (const auto& [rule, line] : c.found)
            if (rule != TextRule::routingHeader) found.emplace_back(rule, line + 2);
        for (std::size_t shift = 0; shift < 64; ++shift) {
            std::string text =
                std::string(shift, 'p') + "\r\n" + std::string(100, 'q') + "\r\n" + c.text;
            for (int i = 0; i < 64; ++i)
                text += "\r\n";
            for (const std::size_t block : {std::size_t{13}, std::size_t{64}, text.size()}) {
                SCOPED_TRACE(std::string(c.name) + " behind " + std::to_string(shift) +
                             ", blocks of " + std::to_string(block));
                EXPECT_EQ(described(scanned(text, block)), described(found, c.control));
            }
        }
    }
}

// Line numbers stay right far into a big text, across many blocks.
TEST_P(TextScanWidth, LineNumbersAcrossBlocks) {
    std::string text;
    for (int i = 0; i < 9999; ++i)
        text += i % 3 == 0 ? "line\r\n" : i % 3 == 1 ? "line\n" : "line\r";
    text += "/exit\r\nzwei\bdrei\r\n***END\r\n";
    for (const std::size_t block : {std::size_t{7}, std::size_t{4096}, text.size()})
        EXPECT_EQ(described(scanned(text, block)),
                  "exLine 10000, starEnd 10002, controlByte 10001 (08), loneLf 2")
            << block;
}

// The 64 bytes at a time find what the reading byte by byte finds, on texts dense with the
// bytes that matter.
TEST_P(TextScanWidth, WholeBlocksFindWhatSingleBytesFind) {
    const std::string letters = "/EXexABabNnnnNNDd***R: \r\n\r\n\r\n\xC3\xBC\xE2\x82\xAC",
                      controls = "\t\x01\x18\x1A\b\x7F\x14\x1B\x81";
    std::mt19937 random(24);
    for (int round = 0; round < 3000; ++round) {
        std::string text(300 + random() % 500, 'q');
        for (char& c : text) {
            const auto dice = random() % 800;
            if (dice < 100) c = letters[dice % letters.size()];
            if (dice == 100) c = controls[random() % controls.size()];
        }
        SCOPED_TRACE(round);
        EXPECT_EQ(described(scanned(text, text.size())), described(scanned(text, 1)));
    }
}

// The text as LinBPQ stores it: CR LF at every line end, a last line without one too, nothing
// from the Ctrl+Z that ends the text on.
TEST_P(TextScanWidth, StoredSizeHasCrLfALine) {
    const std::pair<std::string, std::uint64_t> cases[] = {
        {"", 0},
        {"a\nb", 6},
        {"a\r\nb\r\n", 6},
        {"a\rb\r", 6},
        {"a\n\r", 5}, // a line and an empty one
        {"a\r\n\x1A"
         "xyz",
         3},
        {std::string(1000, 'q') + "\n" + std::string(200, 'q'), 1204},
    };
    for (const auto& [text, stored] : cases)
        for (const std::size_t block : {std::size_t{1}, std::size_t{64}, text.size() + 1}) {
            SCOPED_TRACE(text.substr(0, 20) + ", blocks of " + std::to_string(block));
            EXPECT_EQ(scanned(text, block).storedBytes, stored);
        }
}

// A NUL makes the file no text whatever else it holds: reading can stop there, and a text of
// 64 GiB of holes is not read to its end.
TEST(TextScan, SettledAtTheFirstNul) {
    TextScan scan;
    scanTextBytes(scan, "/ab\r\n\x18", 6);
    EXPECT_FALSE(textScanSettled(scan));
    const std::string zeros(4096, '\0');
    scanTextBytes(scan, zeros.data(), zeros.size());
    EXPECT_TRUE(textScanSettled(scan));
    scanTextBytes(scan, "\r\n/EX\r\n", 7);
    EXPECT_EQ(described(scan), "nul 2, abortLine 1, ctrlX 2");
}

} // namespace
