// SPDX-License-Identifier: GPL-3.0-or-later
// Where a mailbox ends a text upload: the near misses beside each real case, fed whole and in
// blocks of every size, so that a "/EX" or a CR LF split between two reads is still seen.
#include <gtest/gtest.h>

#include <string>

#include "check/textscan.h"

namespace {

struct Case {
    const char* name;
    std::string text;
    TextEnd end;
    std::uint64_t line; // where the mailbox ends it, 0 when it does not
    bool nul;
};

TextScan scanned(const std::string& text, std::size_t block) {
    TextScan scan;
    for (std::size_t at = 0; at < text.size(); at += block)
        scanTextBytes(scan, text.data() + at, std::min(block, text.size() - at));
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

TEST_P(TextScanWidth, WhereTheMailboxEndsTheText) {
    const std::string z(1, '\x1A');
    const Case cases[] = {
        {"plain", "eins\r\nzwei\r\n", TextEnd::none, 0, false},
        {"/EXTRA at a line start", "eins\r\n/EXTRA\r\ndrei\r\n", TextEnd::exLine, 2, false},
        {"/ex lower case", "eins\r\nzwei\r\n/ex\r\n", TextEnd::exLine, 3, false},
        {"/Ex on the first line", "/Ex", TextEnd::exLine, 1, false},
        {"blank before /EX", "eins\r\n /EX\r\n", TextEnd::none, 0, false},
        {"X/EX", "X/EX\r\n", TextEnd::none, 0, false},
        {"/E alone", "eins\r\n/E\r\nX\r\n", TextEnd::none, 0, false},
        {"/EX after LF only", "a\nb\n/EX\n", TextEnd::exLine, 3, false},
        {"/EX after CR only", "a\rb\r/EX\r", TextEnd::exLine, 3, false},
        {"CR LF counts once", "a\r\n\r\n/EX", TextEnd::exLine, 3, false},
        {"LF CR counts twice", "a\n\r/EX", TextEnd::exLine, 3, false},
        {"final Ctrl+Z", "eins\r\nzwei\r\n" + z, TextEnd::none, 0, false},
        {"Ctrl+Z, line ends and more Ctrl+Z", "eins" + z + "\r\n" + z + z + "\n", TextEnd::none, 0,
         false},
        {"zwei^Z CR LF drei", "eins\r\nzwei" + z + "\r\ndrei\r\n", TextEnd::ctrlZ, 2, false},
        {"Ctrl+Z then /EX", "a\r\n" + z + "\r\n/EX\r\n", TextEnd::ctrlZ, 2, false},
        {"/EX then Ctrl+Z", "/EX\r\n" + z + "x", TextEnd::exLine, 1, false},
        {"/ then Ctrl+Z", "/" + z + "x", TextEnd::ctrlZ, 1, false},
        {"NUL", std::string("ab\0cd\r\n", 7), TextEnd::none, 0, true},
        {"NUL after /EX", std::string("/EX\r\n\0", 6), TextEnd::exLine, 1, true},
        {"empty", "", TextEnd::none, 0, false},
    };
    for (const Case& c : cases)
        for (std::size_t block = 1; block <= c.text.size() + 1; ++block) {
            SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(block));
            const TextScan scan = scanned(c.text, block);
            EXPECT_EQ(scan.end, c.end);
            EXPECT_EQ(scan.endLine, c.line);
            EXPECT_EQ(scan.nul, c.nul);
        }
    // The bytes are looked at 64 at a time: each case behind two lines, at every place in the
    // 64, whole and in blocks that end anywhere.
    for (const Case& c : cases)
        for (std::size_t shift = 0; shift < 64; ++shift) {
            const std::string text =
                std::string(shift, 'p') + "\r\n" + std::string(150, 'q') + "\n" + c.text;
            for (const std::size_t block : {std::size_t{13}, std::size_t{64}, text.size()}) {
                SCOPED_TRACE(std::string(c.name) + " behind " + std::to_string(shift) +
                             ", blocks of " + std::to_string(block));
                const TextScan scan = scanned(text, block);
                EXPECT_EQ(scan.end, c.end);
                EXPECT_EQ(scan.endLine, c.line == 0 ? 0 : c.line + 2);
                EXPECT_EQ(scan.nul, c.nul);
            }
        }
}

// Line numbers stay right far into a big text, across many blocks.
TEST_P(TextScanWidth, LineNumbersAcrossBlocks) {
    std::string text;
    for (int i = 0; i < 9999; ++i)
        text += i % 3 == 0 ? "line\r\n" : i % 3 == 1 ? "line\n" : "line\r";
    text += "/exit\r\n";
    for (const std::size_t block : {std::size_t{7}, std::size_t{4096}, text.size()}) {
        const TextScan scan = scanned(text, block);
        EXPECT_EQ(scan.end, TextEnd::exLine) << block;
        EXPECT_EQ(scan.endLine, 10000u) << block;
    }
}

} // namespace
