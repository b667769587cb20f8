// SPDX-License-Identifier: GPL-3.0-or-later
// K at "noch eine Datei senden": the upload just written is taken back from the script and the
// summary, and entered again from its fields as they were answered.
#include <gtest/gtest.h>

#include <filesystem>

#include "headless_run.h"
#include "sp_drive.h"

namespace {

using TakeBackRun = SpDriveTest;

const char* const mailboxLine = "Q0MB;COL2;COL3;COL4;COL5;COL6\r\n";
const char* const header = "!Q0ABC\r\nQ0MB\r\nCOL2\r\n";

std::string textBlock(const std::string& sendLine, const std::string& title,
                      const std::string& path) {
    return "!!1COL3\r\n" + sendLine + "\r\n!!1COL4\r\n" + title + "\r\n!!1COL2\r\n!!!" + path +
           " \\Z\\r\r\n";
}
const char* const trailer = "!!1COL6\r\nCOL5\r\n!!*D\r\n";

std::vector<InputEvent> keysAgain(int enters, std::initializer_list<std::vector<InputEvent>> more) {
    std::vector<InputEvent> keys(static_cast<std::size_t>(enters), pressed(keyEnter));
    for (const std::vector<InputEvent>& part : more)
        keys.insert(keys.end(), part.begin(), part.end());
    return keys;
}

TEST_F(TakeBackRun, KEntersTheUploadAgainAndTheScriptHoldsOnlyTheMendedOne) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    tmp.write("SP/A.TXT", "a\r\n");
    tmp.write("SP/B.TXT", "b\r\n");
    tmp.write("SP/LISTE.TXT", "q0aa\r\nq0bb\r\n");
    const std::vector<InputEvent> first =
        answers({"Q0MB", "Q0ABC", "", "INFO", "", "A.TXT", "Erstes", "J", "J"});
    struct Case {
        const char* name;
        std::vector<InputEvent> upload; // the second upload, then K and its keys again, then N
        std::string blocks;             // after the first upload's
        long long summaryBlocks;
        std::set<std::string> recipients;
    };
    const Case cases[] = {
        {"title changed",
         joinKeys({answers({"ALLE", "", "B.TXT", "Tippfehler", "K"}),
                   keysAgain(3, {{pressed(keyEsc)}, answers({"Titel", "N"})})}),
         textBlock("S ALLE", "Titel", "C:\\SP\\B.TXT"),
         2,
         {"INFO", "ALLE"}},
        {"kept as it was",
         joinKeys(
             {answers({"ALLE", "q0box", "B.TXT", "Titel", "K"}), keysAgain(4, {}), answers({"N"})}),
         textBlock("S ALLE@ Q0BOX", "Titel", "C:\\SP\\B.TXT"),
         2,
         {"INFO", "ALLE"}},
        {"a list becomes one call",
         joinKeys({answers({"$$C:\\SP\\LISTE.TXT", "", "B.TXT", "Titel", "K"}),
                   {pressed(keyEsc)},
                   answers({"INFO"}),
                   keysAgain(3, {answers({"N"})})}),
         textBlock("S INFO", "Titel", "C:\\SP\\B.TXT"),
         2,
         {"INFO"}},
        {"one call becomes a list, taken back twice",
         joinKeys({answers({"Q0CC", "", "B.TXT", "Titel", "K"}),
                   {pressed(keyEsc)},
                   answers({"$$C:\\SP\\LISTE.TXT"}),
                   keysAgain(3, {answers({"K"})}),
                   keysAgain(4, {answers({"N"})})}),
         textBlock("S Q0AA", "Titel", "C:\\SP\\B.TXT") +
             textBlock("S Q0BB", "Titel", "C:\\SP\\B.TXT"),
         3,
         {"INFO", "Q0AA", "Q0BB"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HeadlessRun run = runHeadless(joinKeys({first, c.upload}));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(keysLeft(), 0u);
        EXPECT_EQ(script(),
                  header + textBlock("S INFO", "Erstes", "C:\\SP\\A.TXT") + c.blocks + trailer);
        EXPECT_EQ(run.state.summary.blocks, c.summaryBlocks);
        EXPECT_EQ(run.state.summary.uploads.size(), 2u);
        EXPECT_EQ(run.state.summary.recipients, c.recipients);
    }
}

// A series taken back leaves no part behind; a mended one follows straight on.
TEST_F(TakeBackRun, ASeriesIsCutBackWhole) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    tmp.write("SP/PROG.B01", "1");
    tmp.write("SP/PROG.B02", "2");
    const HeadlessRun run = runHeadless(joinKeys(
        {answers({"Q0MB", "Q0ABC", "", "INFO", "", "PROG.B01", "200", "K"}),
         keysAgain(3, {{pressed(keyBackspace), pressed(keyBackspace)}, answers({"", "N"})})}));
    EXPECT_EQ(run.status, 0);
    const std::string s = script();
    EXPECT_NE(s.find("PROG.B02"), std::string::npos);
    EXPECT_EQ(s.find("PROG.B03"), std::string::npos);
    EXPECT_TRUE(s.ends_with(trailer));
    EXPECT_EQ(run.state.summary.blocks, 2);
}

// The panel after an upload holds its problems while K can mend them; a clean upload leaves it
// empty, and the next upload clears it.
TEST_F(TakeBackRun, ThePanelShowsTheProblemsOfTheUploadJustWritten) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    tmp.write("SP/A.TXT", "a\r\n");
    tmp.write("SP/EX.TXT", "a\r\n/ex\r\n");
    tmp.write("SP/PROG.B01", "1");
    struct Case {
        const char* name;
        std::vector<std::string> lines; // the keys run out after them
        std::string row8;               // of the panel
    };
    const std::vector<std::string> start = {"Q0MB", "Q0ABC", "", "INFO", ""};
    const auto with = [&](std::initializer_list<std::string> more) {
        std::vector<std::string> lines = start;
        lines.insert(lines.end(), more);
        return lines;
    };
    const Case cases[] = {
        {"clean", with({"A.TXT", "Titel"}), std::string(17, ' ')},
        {"/EX", with({"EX.TXT", "Titel"}), "1 Problem:       "},
        {"no title", with({"A.TXT", ""}), "1 Problem:       "},
        {"no parts", with({"PROG.B01", "0"}), "1 Problem:       "},
        {"cleared by the next upload", with({"EX.TXT", "Titel", "J", "J"}), std::string(17, ' ')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forgetUnfinishedRun();
        const HeadlessRun run = runHeadless(answers(c.lines));
        EXPECT_EQ(run.status, 130);
        EXPECT_EQ(rowText(run.screen, 8, 62, 78), c.row8);
        const bool problems = c.row8 != std::string(17, ' ');
        EXPECT_EQ(rowText(run.screen, 20, 62, 78),
                  problems ? "K = \x84ndern       " : std::string(17, ' '));
    }
}

// A script that goes straight to a device cannot be taken back: K rings, the panel says why, and
// the question stays.
TEST_F(TakeBackRun, KRingsWhereTheScriptIsWrittenInPlace) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    tmp.write("SP/A.TXT", "a\r\n");
    std::filesystem::create_symlink("/dev/null", sp + "/NULL.DO");
    const std::vector<InputEvent> keys =
        answers({"Q0MB", "Q0ABC", "", "INFO", "", "A.TXT", "Titel", "K"});
    const HeadlessRun asked = runHeadless(keys, "null.do");
    EXPECT_EQ(asked.status, 130) << "the question stays";
    EXPECT_EQ(asked.bells, 1);
    EXPECT_EQ(rowText(asked.screen, 8, 62, 78), "K geht hier nicht");
    EXPECT_EQ(asked.state.summary.blocks, 1);
    const HeadlessRun run = runHeadless(joinKeys({keys, answers({"N"})}), "null.do");
    EXPECT_EQ(run.state.summary.blocks, 1);
    EXPECT_EQ(keysLeft(), 0u);
}

} // namespace
