// SPDX-License-Identifier: GPL-3.0-or-later
// Whole runs whose title and part count come from a file, which may arrive from a stranger.
#include <gtest/gtest.h>

#include <string>

#include "headless_run.h"
#include "sp_drive.h"

namespace {

struct FileTitleRun : SpDriveTest {
    void SetUp() override {
        SpDriveTest::SetUp();
        tmp.write("SP/VELMOR.INI", "Q0MB;COL2;COL3;COL4;COL5;COL6\r\n");
        tmp.makeDir("UP");
    }

    // The script of one upload to SOFTWARE @ ALLE whose file is answered as `fileAnswers`.
    std::string scriptOf(const std::vector<std::string>& fileAnswers) {
        std::vector<std::string> lines = {"Q0MB", "", "C:\\UP", "SOFTWARE", "ALLE"};
        lines.insert(lines.end(), fileAnswers.begin(), fileAnswers.end());
        lines.push_back("N");
        HeadlessRun run = runHeadless(answers(lines));
        EXPECT_EQ(run.status, 3) << "the script names files that are not there";
        return script();
    }
};

const std::string head = "Q0MB\r\nCOL2\r\n";
const std::string trailer = "!!1COL6\r\nCOL5\r\n!!*D\r\n";

// One block of a series: `title` is the title line, `transfer` the line that sends the part.
std::string block(const std::string& title, const std::string& transfer) {
    return "!!1COL3\r\nS SOFTWARE @ ALLE\r\n!!1COL4\r\n" + title + "\r\n!!1COL2\r\n" + transfer +
           "\r\n";
}

std::string header(const std::string& count, const std::string& name) {
    return " go_7+. 001 of " + count + " " + name + std::string(12 - name.size(), ' ') +
           " 0020000 0180 006 (7PLUS v2.2) \n";
}

TEST_F(FileTitleRun, SevenPlusHeaderNameCannotStartACommandLine) {
    // "!!*D" is the trailer's disconnect: as a title line it would end the upload half-way.
    tmp.write("UP/evil.p01", header("002", "!!*D.ZIP") + "data\n");
    EXPECT_EQ(scriptOf({"EVIL.P01"}), head + block("*D.P01/ 2", "!!!C:\\UP\\EVIL.P01 \\Z\\r") +
                                          block("*D.P02/ 2", "!!!C:\\UP\\EVIL.P02 \\Z\\r") +
                                          trailer);
}

TEST_F(FileTitleRun, SevenPlusHeaderNameWritesNoControlByte) {
    // A terminal's title sequence, a bell, a NUL: the title line keeps only what prints.
    const std::string names[] = {"\x1b]0;X\x07.ZIP", std::string("A\0B\x1b.ZIP", 8), " !EVIL.ZIP"};
    const std::string titles[] = {"]0;X", "AB", "EVIL"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(titles[i]);
        tmp.write("UP/name.7pl", header("001", names[i]) + "data\n");
        EXPECT_EQ(scriptOf({"NAME.7PL"}),
                  head + block(titles[i] + ".7PL", "!!!C:\\UP\\NAME.7PL \\Z\\r") + trailer);
    }
}

TEST_F(FileTitleRun, BinaryPartsNameCannotStartACommandLine) {
    EXPECT_EQ(scriptOf({"!!1X.B01", "2"}), head + block("1X.B01/ 2", "!!SC:\\UP\\!!1X.B01") +
                                               block("1X.B02/ 2", "!!SC:\\UP\\!!1X.B02") + trailer);
}

TEST_F(FileTitleRun, HeaderCountIsReadAsDigitsOnly) {
    // Read as a number with an exponent, "9E9" announced nine thousand million parts.
    tmp.write("UP/big.7pl", header("9E9", "BIG.ZIP"));
    tmp.write("UP/big.p01", header("9E9", "BIG.ZIP"));
    EXPECT_EQ(scriptOf({"BIG.7PL"}),
              head + block("BIG.7PL", "!!!C:\\UP\\BIG.7PL \\Z\\r") + trailer);
    std::string parts;
    for (const char* n : {"1", "2", "3", "4", "5", "6", "7", "8", "9"})
        parts += block(std::string("BIG.P0") + n + "/ 9",
                       std::string("!!!C:\\UP\\BIG.P0") + n + " \\Z\\r");
    EXPECT_EQ(scriptOf({"BIG.P01"}), head + parts + trailer);
}

TEST_F(FileTitleRun, TypedTitleStaysAsTyped) {
    EXPECT_EQ(scriptOf({"NEWS.TXT", "!!*D"}),
              head +
                  "!!1COL3\r\nS SOFTWARE @ ALLE\r\n!!1COL4\r\n!!*D\r\n!!1COL2\r\n"
                  "!!!C:\\UP\\NEWS.TXT \\Z\\r\r\n" +
                  trailer);
}

} // namespace
