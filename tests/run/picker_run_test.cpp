// SPDX-License-Identifier: GPL-3.0-or-later
// Whole runs that choose the upload's file in the picker.
#include <gtest/gtest.h>

#include <cstdlib>

#include "headless_run.h"
#include "sp_drive.h"

namespace {

// Drives whole runs in which an empty answer at the file name question opens the picker, then
// checks the exit status, the stored path and the script. The answers come in the order the run
// asks: mailbox, own call, directory, recipient, the part after @, file name. Keys such as Enter,
// Esc or Down then go to the picker, and further answers carry on with the title and the J/N
// question. SetUp writes the configuration first, because a run needs its mailbox line before it
// can get as far as a file.
struct PickerRun : SpDriveTest {
    void SetUp() override {
        SpDriveTest::SetUp();
        tmp.write("SP/VELMOR.INI", "Q0MB;COL2;COL3;COL4\r\n");
    }
};

// Kept as a key list of its own so that joinKeys can put it between the typed answers and Enter.
const std::vector<InputEvent> down = {pressed(extendedKey(scan::down))};

TEST_F(PickerRun, PickedFileGoesIntoTheScriptWithTheWorkingDirectory) {
    tmp.write("UP/only.txt", "x");
    // Esc first asks the name again; the second time Enter picks the single file.
    HeadlessRun run = runHeadless(joinKeys({answers({"Q0MB", "", "C:\\UP", "INFO", "", ""}),
                                            {pressed(keyEsc)},
                                            answers({""}),
                                            {pressed(keyEnter)},
                                            answers({"Titel", "N"})}));
    ASSERT_EQ(run.status, 0);
    // The file on disk is only.txt; the picked name is stored in upper case behind the DOS
    // directory.
    EXPECT_EQ(run.state.details.filePath, "C:\\UP\\ONLY.TXT");
    // In the script \Z\r is literal text; the real CR LF comes after it.
    EXPECT_NE(tmp.read("SP/Velmor.DO").find("!!!C:\\UP\\ONLY.TXT \\Z\\r\r\n"), std::string::npos);
}

TEST_F(PickerRun, FormShowsTheNameAloneAndTheClearedPanel) {
    tmp.write("UP/only.txt", "x");
    // The run ends at the title question, so the form is still there to look at.
    HeadlessRun run = runHeadless(
        joinKeys({answers({"Q0MB", "", "C:\\UP", "INFO", "", ""}), {pressed(keyEnter)}}));
    EXPECT_EQ(run.status, 130);
    // Columns 28 to 44 are 17 cells: 8 for the name without its directory and 9 fill characters.
    EXPECT_EQ(rowText(run.screen, 12, 28, 44), "ONLY.TXT_________");
    for (int row = 8; row <= 20; ++row)
        EXPECT_EQ(rowText(run.screen, row, 62, 78), std::string(17, ' ')) << row;
    // rowText compares characters only, so the background colour of the cleared panel is looked at
    // separately.
    EXPECT_EQ(cellAt(run.screen, 8, 62).bg, 1);
}

// With a single file in the folder, Down leaves it for a blank cell, and Enter there picks
// nothing. ONLY.TXT is then typed at the repeated name question and must give the same path as a
// pick.
TEST_F(PickerRun, BlankCellAsksTheNameAgain) {
    tmp.write("UP/only.txt", "x");
    HeadlessRun run = runHeadless(joinKeys({answers({"Q0MB", "", "C:\\UP", "INFO", "", ""}),
                                            down,
                                            {pressed(keyEnter)},
                                            answers({"ONLY.TXT", "", "N"})}));
    ASSERT_EQ(run.status, 3) << "the script names files that are not there";
    EXPECT_EQ(run.state.details.filePath, "C:\\UP\\ONLY.TXT");
}

TEST_F(PickerRun, LowerCaseSevenPlusFileGivesTitleAndCountFromItsHeader) {
    // The 7PLUS header is on the second line, so it has to be found behind other text. Its "001 of
    // 002" gives the count 2 and PROG.ZIP the title PROG, which is why no title is answered below.
    tmp.write("UP/prog.p01",
              "Betreff\n go_7+. 001 of 002 PROG.ZIP     0001000 0040 001 (7PLUS v2.2) \n");
    HeadlessRun run = runHeadless(joinKeys({answers({"Q0MB", "", "C:\\UP", "SOFTWARE", "ALLE", ""}),
                                            {pressed(keyEnter)},
                                            answers({"N"})}));
    ASSERT_EQ(run.status, 3) << "the script names files that are not there";
    EXPECT_EQ(run.state.details.title, "PROG");
    EXPECT_EQ(run.state.details.partCount, 2);
    std::string script = tmp.read("SP/Velmor.DO");
    // Only part 1 is on disk. The block for PROG.P02 comes from the count in the header, not from
    // a search of the folder.
    EXPECT_NE(script.find("PROG.P01/ 2\r\n!!1COL2\r\n!!!C:\\UP\\PROG.P01 \\Z\\r\r\n"),
              std::string::npos);
    EXPECT_NE(script.find("PROG.P02/ 2\r\n!!1COL2\r\n!!!C:\\UP\\PROG.P02 \\Z\\r\r\n"),
              std::string::npos);
}

} // namespace
