// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "core/error.h"
#include "files/files.h"
#include "headless_run.h"

using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;
using namespace velmor::console;
using namespace velmor::files;

namespace {

// As wide as a cell and as the panel's columns 62 to 78, so it serves for both stored and
// displayed cells.
const std::string blankCell(17, ' ');

InputEvent ext(unsigned char scanCode) {
    return pressed(extendedKey(scanCode));
}
const InputEvent up = ext(scan::up), down = ext(scan::down), pgUp = ext(scan::pageUp),
                 pgDn = ext(scan::pageDown), enter = pressed(keyEnter), esc = pressed(keyEsc);
// typedKeys turns a string into a list of events; a string of one character is passed and its
// first event taken.
InputEvent typed(char ch) {
    return typedKeys(std::string(1, ch)).front();
}

std::vector<InputEvent> times(int n, InputEvent key) {
    return std::vector<InputEvent>(n, key);
}

// A listing as listDirectory leaves it, with `names` files and stale cells above it. One name
// is lower-case to show that Enter upper-cases the cell.
RunState listingOf(int names) {
    RunState state;
    for (std::string& cell : state.listing.cells)
        cell = "STALE CELL 12345 ";
    for (int i = 1; i <= names; ++i) {
        std::string name = i == 2 ? "notes.txt" : "FILE" + std::to_string(i) + ".TXT";
        state.listing.cells[i] = name + std::string(17 - name.size(), ' ');
    }
    state.listing.listLength = 13 + 13 * (names / 13);
    for (int i = names + 1; i <= state.listing.listLength; ++i)
        state.listing.cells[i] = blankCell;
    return state;
}

// Reads the 17 columns of one panel row back from the screen, blanks included, so the text
// compares directly with a whole cell.
std::string cellText(const Screen& s, int row) {
    std::string text;
    for (int column = 62; column <= 78; ++column)
        text += static_cast<char>(cellAt(s, row, column).ch);
    return text;
}

// The page of cells first..first+12 on rows 8-20, with `highlighted` in 15 on 6 and the
// others in 0 on 2; nothing written beside the panel.
void expectPage(const RunState& state, int first, int highlighted) {
    const Screen& s = consoleScreen();
    for (int row = 8; row <= 20; ++row) {
        int index = first + row - 8;
        SCOPED_TRACE("row " + std::to_string(row));
        EXPECT_EQ(cellText(s, row), state.listing.cells[index]);
        bool lit = index == highlighted;
        for (int column = 62; column <= 78; ++column) {
            EXPECT_EQ(cellAt(s, row, column).fg, lit ? 15 : 0) << "column " << column;
            EXPECT_EQ(cellAt(s, row, column).bg, lit ? 6 : 2) << "column " << column;
        }
        EXPECT_EQ(cellAt(s, row, 61), Cell{});
        EXPECT_EQ(cellAt(s, row, 79), Cell{});
    }
}

struct PickCase {
    const char* what;             // the case, for failure messages
    int names;                    // files in the listing
    std::vector<InputEvent> keys; // what the operator presses
    // Cells count from 1, which leaves 0 free to stand for Esc.
    int chosen;                   // cell returned; 0 for Esc
    int first;                    // top cell of the page left on the screen
    int highlighted;              // highlighted cell left on the screen
    // When empty, F1 is given no text at all.
    std::string softKey1 = "";    // text of F1
};

class PickFile : public ::testing::Test {
  protected:
    // Closes the console even when a test ends early. KeyScripts closes it after each case as
    // well, so closeConsole has to accept a call with none open.
    void TearDown() override { closeConsole(); }
};

TEST_F(PickFile, KeyScripts) {
    const std::vector<PickCase> cases = {
        {"Enter at once", 5, {enter}, 1, 1, 1},
        {"Down x4", 5, joinKeys({times(4, down), {enter}}), 5, 1, 5},
        {"Down past the names", 5, joinKeys({times(12, down), {enter}}), 13, 1, 13},
        {"Down on the bottom row", 5, joinKeys({times(13, down), {enter}}), 13, 1, 13},
        {"Up on the top row", 5, {up, up, enter}, 1, 1, 1},
        {"Down then Up", 5, {down, down, up, enter}, 2, 1, 2},
        {"Esc", 5, {down, esc}, 0, 1, 2},
        {"PgDn on one page", 5, {down, down, pgDn, enter}, 1, 1, 1},
        {"PgUp on one page", 5, {down, pgUp, enter}, 1, 1, 1},
        {"PgDn on two pages", 20, {pgDn, enter}, 14, 14, 14},
        {"PgDn twice on two pages", 20, {pgDn, down, pgDn, down, enter}, 15, 14, 15},
        {"PgDn then PgUp", 20, {pgDn, down, pgUp, enter}, 1, 1, 1},
        {"PgDn on three pages", 30, {pgDn, pgDn, pgDn, enter}, 27, 27, 27},
        {"Up does not turn the page", 20, {pgDn, up, enter}, 14, 14, 14},
        {"H P I Q as plain keys",
         20,
         {typed('P'), typed('P'), typed('H'), typed('Q'), typed('P'), enter},
         15,
         14,
         15},
        {"I as PgUp", 20, {pgDn, typed('I'), typed('P'), enter}, 2, 1, 2},
        {"lower-case and other keys do nothing",
         5,
         {down, typed('h'), typed('p'), typed('q'), typed('i'), typed(' '), ext(scan::left),
          ext(scan::right), ext(scan::home), ext(scan::end), ext(scan::del), ext(scan::f1 + 1),
          pressed(keyBackspace), pressed(keyTab), enter},
         2,
         1,
         2},
        {"F1 text acts through its characters", 5, {ext(scan::f1), enter}, 3, 1, 3, "PP"},
        {"F1 text of Up keys", 5, {down, down, ext(scan::f1), enter}, 1, 1, 1, "HHH"},
    };
    for (const PickCase& c : cases) {
        SCOPED_TRACE(c.what);
        RunState state = listingOf(c.names);
        openHeadlessConsole(c.keys, {2026, 12, 22});
        // The text has to be in place before pickFile reads the F1 press.
        if (!c.softKey1.empty()) assignSoftKey(1, c.softKey1);
        std::string result = pickFile(state);
        // Esc gives an empty string, while Enter on a blank cell gives 17 blanks, so a caller can
        // tell the two apart.
        if (c.chosen == 0) {
            EXPECT_EQ(result, "");
        } else {
            EXPECT_EQ(result.size(), 17u);
            // The cell itself keeps its case, and only the returned copy is upper-cased, so the
            // expected text is converted here.
            std::string expected = state.listing.cells[c.chosen];
            for (char& ch : expected)
                if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
            EXPECT_EQ(result, expected);
        }
        // An unread key would mean that pickFile returned before the end of the script.
        EXPECT_EQ(keysLeft(), 0u);
        // The panel stays on the screen after pickFile returns, so it is checked before the
        // console is closed.
        expectPage(state, c.first, c.highlighted);
        closeConsole();
    }
}

// Both stops leave pickFile by a RunError rather than a result, so they cannot be mistaken for
// Esc.
TEST_F(PickFile, CtrlCAndCtrlBreakEndTheRun) {
    // Ctrl+Break arrives as an input kind of its own, not as a key, so it is built by hand.
    const InputEvent ctrlBreak{InputKind::ctrlBreak, {}, 0};
    for (const InputEvent& stop : {pressed(keyCtrlC), ctrlBreak}) {
        SCOPED_TRACE(stop.kind == InputKind::ctrlBreak ? "Ctrl+Break" : "Ctrl+C");
        RunState state = listingOf(5);
        openHeadlessConsole({down, stop, enter}, {2026, 12, 22});
        try {
            pickFile(state);
            // Reached only when pickFile returns normally; without it such a return would pass
            // unnoticed.
            ADD_FAILURE() << "pickFile returned";
        } catch (const RunError& e) {
            EXPECT_EQ(e.ending, Ending::interrupted);
        }
        // Down and the stop are consumed, and the Enter after them remains.
        EXPECT_EQ(keysLeft(), 1u) << "nothing after the stop is read";
        expectPage(state, 1, 2);
        closeConsole();
    }
}

// "notes.txt" has 9 characters, so 8 blanks follow it in the result; nothing is trimmed.
TEST_F(PickFile, EnterUpperCasesTheCellAndKeepsItsBlanks) {
    RunState state = listingOf(5);
    openHeadlessConsole({down, enter}, {2026, 12, 22});
    EXPECT_EQ(pickFile(state), "NOTES.TXT        ");
}

// Both calls share one console and one key script. The first goes 14, 15, 16 and takes the first
// Enter; the second finds only the last Enter, so its result shows that neither page nor highlight
// carried over.
TEST_F(PickFile, SecondCallStartsOnPageOne) {
    RunState state = listingOf(20);
    openHeadlessConsole({pgDn, down, down, enter, enter}, {2026, 12, 22});
    EXPECT_EQ(pickFile(state), state.listing.cells[16]);
    expectPage(state, 14, 16);
    EXPECT_EQ(pickFile(state), state.listing.cells[1]);
    expectPage(state, 1, 1);
}

TEST_F(PickFile, ListingShorterThanAPageStaysWithinCellOne) {
    // Never listed: no cell in use. Paging must not reach below cell 1.
    RunState state;
    // PgDn and PgUp leave the top at cell 1. Down still moves to cell 2, shown on row 9, and Enter
    // returns its blanks.
    openHeadlessConsole({pgDn, pgUp, down, enter}, {2026, 12, 22});
    EXPECT_EQ(pickFile(state), blankCell);
    for (int row = 8; row <= 20; ++row) {
        EXPECT_EQ(cellText(consoleScreen(), row), blankCell);
        // Background 6 marks the highlighted row and 2 the others, so exactly row 9 must be lit.
        EXPECT_EQ(cellAt(consoleScreen(), row, 62).bg, row == 9 ? 6 : 2);
    }
}

} // namespace
