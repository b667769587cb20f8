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
        forgetUnfinishedRun();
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
    forgetUnfinishedRun();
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

// A run that died leaves its side file for the next start, which asks about it after the
// terminal is found and before the form asks anything: J goes on with that run (its header, its
// blocks, its uploads), N keeps its side file under a name that says what it is.
TEST_F(LastScriptRun, TheNextStartOffersTheLinesOfARunThatDied) {
    const std::vector<InputEvent> oneUploadThenStop =
        answers({"Q0MB", "Q0ABC/S", "", "ZWEIT", "", "A.TXT", "Zweiter Lauf", "J", "J", "DRITT"});
    const auto die = [&] {
        const HeadlessRun died = runHeadless(oneUploadThenStop);
        ASSERT_EQ(died.status, 130);
        ASSERT_EQ(unfinished(),
                  "!Q0ABC\r\nQ0MB\r\nCOL2\r\n!!P\r\nCOL2\r\n!!1COL3\r\nS ZWEIT\r\n"
                  "!!1COL4\r\nZweiter Lauf\r\n!!1COL2\r\n!!!C:\\SP\\A.TXT \\Z\\r\r\n");
    };
    ASSERT_NO_FATAL_FAILURE(die());
    const std::string lines = unfinished();

    // The question, and nothing asked before it; its answer is asked again until J or N.
    const HeadlessRun asked = runHeadless(answers({"X"}));
    EXPECT_EQ(asked.status, 130);
    EXPECT_EQ(rowText(asked.screen, 2, 3, 62),
              "Die letzte Sitzung endete vorzeitig: 1 Upload, 1 Sendeblock ");
    EXPECT_EQ(rowText(asked.screen, 3, 3, 25), "(C:\\SP\\Velmor.DO.$$$). ");
    EXPECT_EQ(rowText(asked.screen, 5, 3, 20), "Fortsetzen? (J/N) ");
    EXPECT_EQ(rowText(asked.screen, 1), std::string(80, ' ')) << "the form was drawn";
    EXPECT_EQ(unfinished(), lines);
    EXPECT_EQ(script(), first);

    // N: a new run, and the old lines kept beside the script under their own name.
    const HeadlessRun fresh =
        runHeadless(answers({"N", "Q0MB", "Q0ABC", "", "VIERT", "", "A.TXT", "Vierter Lauf", "N"}));
    EXPECT_EQ(fresh.status, 0);
    EXPECT_EQ(script().find("ZWEIT"), std::string::npos);
    EXPECT_NE(script().find("S VIERT\r\n"), std::string::npos);
    EXPECT_FALSE(scriptExists("SP/Velmor.DO.$$$"));
    EXPECT_EQ(unfinished("SP/Velmor.DO.unfinished"), lines);
    EXPECT_EQ(fresh.state.script.notes,
              std::vector<std::string>{"velmor: the side file of the last run, which ended "
                                       "early, is kept as " +
                                       tmp.path + "/SP/Velmor.DO.unfinished"});
    EXPECT_EQ(rowText(fresh.screen, 18, 5, 70),
              "Die vorzeitig beendete Sitzung liegt in C:\\SP\\Velmor.DO.unfinished");

    // J: the same run goes on after its last block, with its mailbox and own call.
    ASSERT_NO_FATAL_FAILURE(die());
    const HeadlessRun goneOn =
        runHeadless(answers({"J", "", "DRITT", "", "A.TXT", "Dritter Lauf", "N"}));
    EXPECT_EQ(goneOn.status, 0);
    EXPECT_EQ(script(), lines + "!!1COL3\r\nS DRITT\r\n!!1COL4\r\nDritter Lauf\r\n!!1COL2\r\n"
                                "!!!C:\\SP\\A.TXT \\Z\\r\r\n!!1COL6\r\nCOL5\r\n!!*D\r\n");
    EXPECT_FALSE(scriptExists("SP/Velmor.DO.$$$"));
    EXPECT_EQ(goneOn.state.boxCall, "Q0MB");
    EXPECT_EQ(goneOn.state.ownCall, "Q0ABC");
    EXPECT_TRUE(goneOn.state.sOption);
    ASSERT_EQ(goneOn.state.summary.uploads.size(), 2u);
    EXPECT_EQ(goneOn.state.summary.uploads[0].filePath, "C:\\SP\\A.TXT");
    EXPECT_EQ(goneOn.state.summary.blocks, 2);
    EXPECT_EQ(unfinished("SP/Velmor.DO.unfinished"), lines); // the earlier one, untouched
}

// Going on after a kill that cut a block: only its whole blocks stay. Where its mailbox has
// gone from VELMOR.INI it cannot go on: the question says so and is asked again.
TEST_F(LastScriptRun, GoingOnKeepsWholeBlocksAndNeedsTheMailbox) {
    const std::string header = "!Q0ABC\r\nQ0MB\r\nCOL2\r\n";
    const std::string block =
        "!!1COL3\r\nS ZWEIT\r\n!!1COL4\r\nZweiter Lauf\r\n!!1COL2\r\n!!!C:\\SP\\A.TXT \\Z\\r\r\n";
    tmp.write("SP/Velmor.DO.$$$", header + block + "!!1COL3\r\nS DR");
    const HeadlessRun goneOn =
        runHeadless(answers({"J", "", "DRITT", "", "A.TXT", "Dritter Lauf", "N"}));
    EXPECT_EQ(goneOn.status, 0);
    EXPECT_TRUE(script().starts_with(header + block + "!!1COL3\r\nS DRITT\r\n")) << script();

    tmp.write("SP/Velmor.DO.$$$", header + block);
    tmp.write("SP/VELMOR.INI", "Q0XX;A;B;C;D;E\r\n");
    const HeadlessRun refused = runHeadless(answers({"J"}));
    EXPECT_EQ(refused.status, 130);
    EXPECT_EQ(rowText(refused.screen, 2, 3, 79).substr(0, 44),
              "BoxenCall Q0MB nicht in Velmor.INI Datei vor");
    EXPECT_EQ(unfinished(), header + block);
}

// The uploads of a run that went on are whole records, as the run that typed them kept them: the
// list (L), Enter, Del and K work on them as on any other. Its blocks name no list file: an
// upload to several calls offers the first, and kept as it is goes to all of them again.
TEST_F(LastScriptRun, AContinuedRunsUploadsAreTheRecordsItsRunKept) {
    tmp.write("SP/B.TXT", "b\r\n");
    tmp.write("SP/LISTE.TXT", "q0aa\r\nq0bb\r\n");
    tmp.write("SP/PROG.B01", "1");
    tmp.write("SP/ANT.P01", " go_7+. 001 of 002 ANT.ZIP\r\n");
    const std::vector<InputEvent> next = answers({"J", "J"});
    const HeadlessRun died = runHeadless(joinKeys(
        {answers({"Q0MB", "Q0ABC", ""}), answers({"EINS", "q0box", "A.TXT", "Eins"}), next,
         answers({"$$C:\\SP\\LISTE.TXT", "", "B.TXT", "Zwei"}), next,
         answers({"DREI", "", "PROG.B01", "3"}), next, answers({"VIER", "", "A.TXT", "Vier"}), next,
         answers({"FUENF", "", "A.TXT", "Fuenf"}), next, answers({"SECHS", "", "ANT.P01"}), next}));
    ASSERT_EQ(died.status, 130);
    const HeadlessRun goneOn = runHeadless(answers({"J"}));
    EXPECT_EQ(goneOn.status, 130);
    const std::vector<UploadRecord>& kept = died.state.summary.uploads;
    const std::vector<UploadRecord>& read = goneOn.state.summary.uploads;
    ASSERT_EQ(kept.size(), 6u) << "the same file with another title is another upload";
    ASSERT_EQ(read.size(), kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        SCOPED_TRACE(i);
        const UploadRecord &k = kept[i], &r = read[i];
        EXPECT_EQ(r.filePath, k.filePath);
        EXPECT_EQ(r.kind, k.kind);
        EXPECT_EQ(r.parts, k.parts);
        EXPECT_EQ(r.passes, k.passes);
        EXPECT_EQ(r.blocks, k.blocks);
        EXPECT_EQ(r.recipients, k.recipients);
        EXPECT_EQ(r.scriptFrom, k.scriptFrom);
        EXPECT_EQ(r.scriptTo, k.scriptTo);
        EXPECT_EQ(r.workDir, k.workDir);
        EXPECT_EQ(r.listCount, k.listCount);
        EXPECT_EQ(r.answers.atBbs, k.answers.atBbs);
        EXPECT_EQ(r.answers.fileName, k.answers.fileName);
        EXPECT_EQ(r.answers.title, k.answers.title);
        EXPECT_EQ(r.answers.transferKind, k.answers.transferKind);
        EXPECT_EQ(r.answers.partCount, k.answers.partCount);
        if (k.listCount == 0) {
            EXPECT_EQ(r.answers.recipient, k.answers.recipient);
            EXPECT_TRUE(r.answers.calls.empty());
        }
    }
    EXPECT_EQ(read[1].answers.recipient, "Q0AA");
    EXPECT_EQ(read[1].answers.calls, (std::vector<std::string>{"Q0AA", "Q0BB"}));
    EXPECT_EQ(goneOn.state.summary.blocks, died.state.summary.blocks);
}

// A run cut off after two uploads and continued: its exit screen counts as a run of all its
// uploads does; with the first taken out (L, Del) and the second entered again with another title
// (L, Enter), the script is byte for byte that of a run of the remaining uploads alone.
TEST_F(LastScriptRun, AContinuedRunsUploadsAreListedMendedAndRemoved) {
    tmp.write("SP/B.TXT", "b\r\n");
    tmp.write("SP/LISTE.TXT", "q0aa\r\nq0bb\r\n");
    const std::vector<std::string> start = {"Q0MB", "Q0ABC", ""};
    const std::vector<std::string> two = {
        "EINS", "q0box", "A.TXT", "Eins", "J", "J", "$$C:\\SP\\LISTE.TXT",
        "",     "B.TXT", "Zwei",  "J",    "J"};
    const auto die = [&] {
        std::vector<std::string> keys = start;
        keys.insert(keys.end(), two.begin(), two.end());
        forgetUnfinishedRun();
        ASSERT_EQ(runHeadless(answers(keys)).status, 130);
    };
    const std::vector<InputEvent> third = answers({"DREI", "", "A.TXT", "Drei"});

    ASSERT_NO_FATAL_FAILURE(die());
    const HeadlessRun goneOn = runHeadless(joinKeys({answers({"J", ""}), third, answers({"N"})}));
    EXPECT_EQ(goneOn.status, 0);
    EXPECT_EQ(keysLeft(), 0u);
    const std::string continued = script();
    std::vector<std::string> all = start;
    all.insert(all.end(), two.begin(), two.end());
    const HeadlessRun whole = runHeadless(joinKeys({answers(all), third, answers({"N"})}));
    EXPECT_EQ(script(), continued);
    for (int row = 13; row <= 16; ++row)
        EXPECT_EQ(rowText(goneOn.screen, row), rowText(whole.screen, row)) << row;
    EXPECT_EQ(goneOn.status, whole.status);

    // Its uploads are there from the start: row 20 names K and L at once.
    ASSERT_NO_FATAL_FAILURE(die());
    const HeadlessRun asked = runHeadless(answers({"J", ""}));
    EXPECT_EQ(rowText(asked.screen, 20, 42, 59), " (K)orr. (L)iste  ");

    ASSERT_NO_FATAL_FAILURE(die());
    const Key up = extendedKey(scan::up);
    const HeadlessRun listed = runHeadless(
        joinKeys({answers({"J", ""}), third, answers({"L"}), {pressed(up), pressed(up)}}));
    std::string panel;
    for (int row = 8; row <= 20; ++row)
        panel += rowText(listed.screen, row, 62, 78) + "|";
    EXPECT_NE(panel.find("Q0AA (2)"), std::string::npos) << panel;
    forgetUnfinishedRun();

    ASSERT_NO_FATAL_FAILURE(die());
    const HeadlessRun mended =
        runHeadless(joinKeys({answers({"J", ""}),
                              third,
                              answers({"L"}),
                              {pressed(up), pressed(up), pressed(extendedKey(scan::del))},
                              answers({"J"}),
                              {pressed(keyEsc)},
                              answers({"L"}),
                              {pressed(up), pressed(keyEnter), pressed(keyEnter), pressed(keyEnter),
                               pressed(keyEnter), pressed(keyEsc)},
                              answers({"Neu", "N"})}));
    EXPECT_EQ(mended.status, 0);
    EXPECT_EQ(keysLeft(), 0u);
    const std::string remaining = script();
    const HeadlessRun clean = runHeadless(joinKeys(
        {answers({"Q0MB", "Q0ABC", "", "$$C:\\SP\\LISTE.TXT", "", "B.TXT", "Neu", "J", "J"}), third,
         answers({"N"})}));
    EXPECT_EQ(remaining, script());
    for (int row = 13; row <= 16; ++row)
        EXPECT_EQ(rowText(mended.screen, row), rowText(clean.screen, row)) << row;
    EXPECT_EQ(mended.state.summary.blocks, 3);
    EXPECT_EQ(mended.state.summary.uploads.size(), 2u);
}

// A side file without a single line (a run that died before its header) is nothing to go on
// with: no question, and it goes.
TEST_F(LastScriptRun, AnEmptySideFileIsNotOffered) {
    tmp.write("SP/Velmor.DO.$$$", "");
    const HeadlessRun run =
        runHeadless(answers({"Q0MB", "Q0ABC", "", "DRITT", "", "A.TXT", "Dritter Lauf", "N"}));
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(script().find("S DRITT\r\n"), std::string::npos);
    EXPECT_FALSE(scriptExists("SP/Velmor.DO.$$$"));
    EXPECT_TRUE(run.state.script.notes.empty());
}

} // namespace
