// SPDX-License-Identifier: GPL-3.0-or-later
// A run that does not finish never touches the script of the last run that did: SP runs either
// the old script whole or the new one whole.
#include <gtest/gtest.h>

#include <filesystem>

#include "headless_run.h"
#include "sp_drive.h"

namespace {

const char* const mailboxLine = "Q0MB;COL2;COL3;COL4;COL5;COL6\r\n";

struct LastScriptRun : SpDriveTest {
    std::string first; // the script of a finished first run

    void SetUp() override {
        SpDriveTest::SetUp();
        tmp.write("SP/VELMOR.INI", mailboxLine);
        tmp.write("SP/A.TXT", "a\r\n");
        tmp.write("SP/LEER.7PL", "");
        const HeadlessRun run =
            runHeadless(answers({"Q0MB", "Q0ABC", "", "ERST", "", "A.TXT", "Erster Lauf", "N"}));
        ASSERT_EQ(run.status, 0);
        first = script();
        ASSERT_TRUE(first.ends_with("COL5\r\n!!*D\r\n"));
    }
};

TEST_F(LastScriptRun, AnUnfinishedSecondRunLeavesTheFirstScriptByteForByte) {
    struct Case {
        const char* name;
        std::vector<InputEvent> keys;
        int status;
        std::string begun; // the start of what the unfinished script holds
        std::string line;  // the start of the line for standard error
    };
    const std::vector<InputEvent> firstBlockThen =
        answers({"Q0MB", "Q0ABC", "", "ZWEIT", "", "A.TXT", "Zweiter Lauf", "J", "J"});
    // More calls than a list holds: refused, and the run ends.
    std::string calls;
    for (int i = 0; i < 101; ++i)
        calls += "Q0C" + std::to_string(i) + "\r\n";
    tmp.write("SP/BIG.TXT", calls);
    const std::string header = "!Q0ABC\r\nQ0MB\r\nCOL2\r\n";
    const Case cases[] = {
        {"Ctrl+C at the recipient", joinKeys({answers({"Q0MB", "Q0ABC", ""}), {pressed(keyCtrlC)}}),
         130, header, "velmor: stopped by Ctrl+C; "},
        {"error report after a block", joinKeys({firstBlockThen, answers({"$$C:\\SP\\BIG.TXT"})}),
         1, header + "!!1COL3\r\nS ZWEIT\r\n",
         "velmor: error 9: more than 100 recipients: " + tmp.path + "/SP/BIG.TXT; "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HeadlessRun run = runHeadless(c.keys);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(script(), first);
        EXPECT_TRUE(unfinished().starts_with(c.begun)) << unfinished();
        EXPECT_TRUE(unfinished().ends_with("\r\n"));
        EXPECT_EQ(run.explanation, c.line + tmp.path +
                                       "/SP/Velmor.DO keeps its earlier content, the lines "
                                       "written so far are in " +
                                       tmp.path + "/SP/Velmor.DO.$$$");
    }
    // The next finished run replaces the script and leaves nothing beside it.
    const HeadlessRun run =
        runHeadless(answers({"Q0MB", "Q0ABC", "", "DRITT", "", "A.TXT", "Dritter Lauf", "N"}));
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(script().find("S DRITT\r\n"), std::string::npos);
    EXPECT_FALSE(scriptExists("SP/Velmor.DO.$$$"));
    EXPECT_EQ(run.explanation, "");
}

// Without an earlier script the line says that none was made, and none is.
TEST_F(LastScriptRun, AnUnfinishedFirstScriptCreatesNoTarget) {
    const HeadlessRun run =
        runHeadless(joinKeys({answers({"Q0MB", "Q0ABC", ""}), {pressed(keyCtrlC)}}), "neu.do");
    EXPECT_EQ(run.status, 130);
    EXPECT_FALSE(scriptExists("SP/NEU.DO"));
    EXPECT_EQ(unfinished("SP/NEU.DO.$$$"), "!Q0ABC\r\nQ0MB\r\nCOL2\r\n");
    EXPECT_EQ(run.explanation, "velmor: stopped by Ctrl+C; " + tmp.path +
                                   "/SP/NEU.DO was not created, the lines written so far are in " +
                                   tmp.path + "/SP/NEU.DO.$$$");
}

} // namespace
