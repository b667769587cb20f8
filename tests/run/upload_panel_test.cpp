// SPDX-License-Identifier: GPL-3.0-or-later
// The file panel after an upload: its problems from a hand-made check, and why K cannot work.
#include <gtest/gtest.h>

#include "headless_run.h"
#include "run/upload_panel.h"

using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;
using namespace velmor::check;
using namespace velmor::run;

namespace {

// Every problem made here shares one send line and the number 12. Fields not set here, such as
// detail and blocks, keep their defaults, so a test that needs them sets them on the returned
// copy.
Problem blockProblem(ProblemKind kind, long long block, const std::string& path) {
    Problem p;
    p.kind = kind;
    p.block = block;
    p.sendLine = "S INFO @ ALLE";
    p.dosPath = path;
    p.number = 12;
    return p;
}

// The problem's weight picks the slot. The slot's count grows by the full count, but it keeps two
// examples at the most: a call with 40 adds 40 to the count and a single problem to the list. The
// panel's heading can therefore name far more problems than there are texts to show.
void addProblem(ScriptCheck& check, const Problem& problem, long long count = 1) {
    const int weight = problemWeight(problem.kind);
    check.counts[weight] += count;
    if (check.first[weight].size() < 2) check.first[weight].push_back(problem);
}

// Rows joined again with blanks: the words as problemText gave them, if the breaks were at blanks.
std::string joined(const std::vector<std::string>& rows, std::size_t from, std::size_t to) {
    // The range is half open: row "to" is left out, and from == to gives an empty text.
    std::string text;
    for (std::size_t i = from; i < to; ++i)
        text += (i == from ? "" : " ") + rows[i];
    return text;
}

TEST(UploadPanel, CountFirstProblemsAndTheKey) {
    ScriptCheck check;
    const Problem ex = blockProblem(ProblemKind::exLine, 1, "C:\\UP\\NEWS.TXT");
    addProblem(check, ex);
    const std::vector<std::string> one = uploadPanelRows(check);
    // The panel has a fixed height: the heading in row 0, rows 1 to 11 for the problems and the
    // key in row 12. Short contents leave empty rows between.
    ASSERT_EQ(one.size(), 13u);
    EXPECT_EQ(one[0], "1 Problem:");
    EXPECT_EQ(one[12], "K = \x84ndern");
    std::size_t used = 1;
    // The first empty row ends the problem's text. The limit of 12 keeps the key's row out of the
    // count even if no row is empty.
    while (used < 12 && !one[used].empty())
        ++used;
    EXPECT_TRUE(used >= 2 && used <= 5) << "a problem takes one to four rows";
    // 68 is four rows of 17. The two texts are equal only if each break took the place of exactly
    // one blank, so a word split between two rows would fail here.
    EXPECT_EQ(joined(one, 1, used), problemText(ex, 68)) << "whole where it fits, broken at blanks";
    for (const std::string& row : one)
        EXPECT_LE(row.size(), 17u) << row;

    // More than fit: the first ones whole, and how many more.
    addProblem(check, blockProblem(ProblemKind::missing, 2, "C:\\UP\\A\\B\\C\\D\\E\\F\\G.TXT"));
    addProblem(check, blockProblem(ProblemKind::missing, 3, "C:\\UP\\H.TXT"));
    // One example that counts 40 times: the heading must add up the counts, 1 + 1 + 1 + 40 = 43,
    // and not the three kinds of problem.
    addProblem(check, blockProblem(ProblemKind::longRecipient, 4, "C:\\UP\\NEWS.TXT"), 40);
    const std::vector<std::string> many = uploadPanelRows(check);
    ASSERT_EQ(many.size(), 13u);
    EXPECT_EQ(many[0], "43 Probleme:");
    // The number between the two words is left open, as it depends on how many problems fit whole
    // into the rows above.
    EXPECT_TRUE(many[11].starts_with("und ")) << many[11];
    EXPECT_TRUE(many[11].ends_with(" weitere")) << many[11];
    EXPECT_EQ(many[12], "K = \x84ndern");
    for (const std::string& row : many)
        EXPECT_LE(row.size(), 17u) << row;
}

// A file's problem whose words are long keeps its file name and what is wrong, in more rows,
// rather than cut in the middle of both.
TEST(UploadPanel, LongWordsTakeMoreRowsAndKeepTheFileName) {
    ScriptCheck check;
    Problem mixed = blockProblem(ProblemKind::sevenPlusSeries, 2, "C:\\UP\\ANTENNE.P02");
    mixed.detail = "Teil 2 geh\x94rt zu einer anderen Kodierung";
    mixed.blocks = 1;
    addProblem(check, mixed);
    const std::vector<std::string> rows = uploadPanelRows(check);
    std::string words;
    // The last two rows, the key and the one above it, stay out. The rows are joined without a
    // blank, so a word broken between two rows is found whole again, while "Teil 2 geh" is found
    // only if its blanks stand within one row.
    for (std::size_t i = 1; i + 2 < rows.size(); ++i)
        words += rows[i];
    EXPECT_NE(words.find("ANTENNE.P02"), std::string::npos) << words;
    EXPECT_NE(words.find("Kodierung"), std::string::npos) << words;
    EXPECT_NE(words.find("Teil 2 geh"), std::string::npos) << words;
    for (const std::string& row : rows)
        EXPECT_LE(row.size(), 17u) << row;
}

TEST(UploadPanel, DrawnInThePanelAndClearedAgain) {
    openHeadlessConsole({}, {2026, 12, 22});
    ScriptCheck check;
    // The path holds the terminal sequence that clears a screen. Drawn as plain cells it must
    // leave the panel as it is.
    addProblem(check, blockProblem(ProblemKind::emptyTitle, 1, "C:\\UP\\\x1b[2J.TXT"));
    drawUploadPanel(uploadPanelRows(check));
    // Held by reference: the checks after the later draws read the same screen again, where a copy
    // would still show the first panel.
    const Screen& s = consoleScreen();
    // Columns 62 to 78 are the panel's 17 cells, both ends counted, and a shorter row is filled up
    // with blanks.
    EXPECT_EQ(rowText(s, 8, 62, 78), "1 Problem:       ");
    EXPECT_EQ(rowText(s, 20, 62, 78), "K = \x84ndern       ");
    EXPECT_EQ(cellAt(s, 8, 62).fg, 14);
    EXPECT_EQ(cellAt(s, 9, 62).fg, 15);
    EXPECT_EQ(rowText(s, 8, 1, 61), std::string(61, ' ')) << "nothing left of the panel";
    EXPECT_EQ(cellAt(s, 8, 79).ch, ' ');
    EXPECT_EQ(s.row, 20) << "the escape byte only shows, nothing is cleared";

    // Drawn straight over the first panel, without clearing: the blank row 20 shows that the old
    // key was overwritten.
    drawUploadPanel(inPlaceNoticeRows());
    EXPECT_EQ(rowText(s, 8, 62, 78), "K geht hier nicht");
    EXPECT_EQ(rowText(s, 20, 62, 78), std::string(17, ' '));

    // Clearing blanks all 13 rows and also sets their colour back to 14, which the problem rows
    // had changed to 15.
    clearUploadPanel();
    for (int row = 8; row <= 20; ++row) {
        EXPECT_EQ(rowText(s, row, 62, 78), std::string(17, ' ')) << row;
        EXPECT_EQ(cellAt(s, row, 62).fg, 14) << row;
    }
    closeConsole();
}

// L: two rows an upload, a "!" where its check found something, a list file with its count; the
// mark stays in sight as it moves.
TEST(UploadPanel, TheListOfUploads) {
    RunSummary summary;
    const auto add = [&](const char* recipient, const char* path, long long parts, int list,
                         bool problems) {
        UploadRecord upload;
        upload.answers.recipient = recipient;
        upload.filePath = path;
        upload.parts = parts;
        upload.listCount = list;
        upload.problems = problems;
        summary.uploads.push_back(upload);
    };
    add("INFO", "C:\\UP\\NEWS.TXT", 1, 0, false);
    // The "$$" recipient is a list file: the row shows its name without folder and extension.
    // Mark, number and blank take 3 cells and " (12)" takes 5, so 9 of the name's 10 letters fit
    // into the 17.
    add("$$C:\\SP\\RUNDSPRUCH.TXT", "C:\\UP\\ANTENNE.P01", 255, 12, true);
    const std::vector<std::string> rows = uploadListRows(summary, 0);
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_EQ(rows[0], "2 Uploads:");
    EXPECT_EQ(rows[1], " 1 INFO");
    EXPECT_EQ(rows[2], " NEWS.TXT      /1");
    EXPECT_EQ(rows[3], "!2 RUNDSPRUC (12)") << "the count stays whole";
    EXPECT_EQ(rows[4], " ANTENNE.P01 /255");
    EXPECT_EQ(rows[12], "Enter Entf Esc");
    for (const std::string& row : rows)
        EXPECT_LE(row.size(), 17u) << row;

    // Indexes count from 0 and a page holds five uploads. With upload 11 marked the page runs from
    // 7 to 11.
    EXPECT_EQ(uploadListFirst(12, 11, 0), 7u) << "the last one in sight";
    EXPECT_EQ(uploadListFirst(12, 8, 7), 7u) << "a page moves only when it must";
    EXPECT_EQ(uploadListFirst(12, 3, 7), 3u);
    EXPECT_EQ(uploadListFirst(3, 2, 0), 0u);
    // Starting at 4 would show just the last two of six, so the page moves back to 6 - 5 = 1.
    EXPECT_EQ(uploadListFirst(6, 5, 4), 1u) << "a page stays full";

    openHeadlessConsole({}, CalendarDate{2026, 12, 22});
    drawUploadList(summary, 1, 0);
    const Screen& s = consoleScreen();
    // Upload i stands on rows 9 + 2i and 10 + 2i, so the marked second one (index 1) has rows 11
    // and 12, and the first keeps the plain background.
    EXPECT_EQ(cellAt(s, 11, 62).bg, 6) << "the marked upload's rows";
    EXPECT_EQ(cellAt(s, 12, 62).bg, 6);
    EXPECT_EQ(cellAt(s, 9, 62).bg, 1);
    closeConsole();
}

} // namespace
