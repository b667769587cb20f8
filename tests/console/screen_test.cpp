// SPDX-License-Identifier: GPL-3.0-or-later
// The output rules on the screen model alone.
#include <gtest/gtest.h>

#include "console/screen.h"
#include "headless_run.h"

using namespace velmor::console;

namespace {

// Sets the cursor fields directly, with no range check, so a test can start in column 81, the
// pending wrap.
Screen screenAt(int row, int column) {
    Screen s;
    s.row = row;
    s.column = column;
    return s;
}

// Rows count from 1 in the tests but from 0 in the cells array. Only the characters change;
// colours and cursor stay, so a filled row serves as a marker that shows whether it was scrolled
// or overwritten.
void fillRow(Screen& s, int row, unsigned char ch) {
    for (Cell& cell : s.cells[row - 1])
        cell.ch = ch;
}

// The count must not be negative, as the cast would turn it into a huge size. Zero is fine and
// gives an empty string.
std::string repeated(char c, int n) {
    return std::string(static_cast<std::size_t>(n), c);
}

} // namespace

TEST(OutputRules, EightyCharactersLeaveAPendingWrapAndTheNextTextStartsBelow) {
    Screen s = screenAt(5, 1);
    putText(s, repeated('A', 80));
    // Column 81 means that the row is full but the wrap has not happened yet. Only the next
    // character, the B below, moves the cursor to row 6.
    EXPECT_EQ(s.row, 5);
    EXPECT_EQ(s.column, 81);
    EXPECT_EQ(rowText(s, 5), repeated('A', 80));
    putText(s, ""); // an empty text never moves the cursor
    EXPECT_EQ(s.column, 81);
    putText(s, "B");
    EXPECT_EQ(rowText(s, 6), "B" + repeated(' ', 79));
    EXPECT_EQ(s.row, 6);
    EXPECT_EQ(s.column, 2);
}

TEST(OutputRules, FillingRowsTwentyThreeAndTwentyFourDoesNotScroll) {
    Screen s = screenAt(23, 1);
    fillRow(s, 1, '1');
    putText(s, repeated(' ', 80));
    // The first 80 blanks end at 23,81. These wrap to row 24, fill it and stop at 24,81; a scroll
    // would need one more character, so the marker in row 1 must survive.
    putText(s, repeated(' ', 80));
    EXPECT_EQ(rowText(s, 1), repeated('1', 80));
    EXPECT_EQ(s.row, 24);
    EXPECT_EQ(s.column, 81);
}

TEST(OutputRules, LineEndOnRowTwentyFourScrollsTheTextAreaOnly) {
    // Rows 1, 2, 24 and 25 get different markers, so the checks can tell which rows moved up,
    // which one was blanked and that row 25 stayed. Background 9 comes out as 9 - 8 = 1 in the
    // blanked row.
    Screen s = screenAt(24, 40);
    fillRow(s, 1, '1');
    fillRow(s, 2, '2');
    fillRow(s, 24, 'X');
    fillRow(s, 25, 'Z');
    s.fg = 14;
    s.bg = 9;
    putLineEnd(s);
    EXPECT_EQ(rowText(s, 1), repeated('2', 80));
    EXPECT_EQ(rowText(s, 23), repeated('X', 80));
    EXPECT_EQ(rowText(s, 24), repeated(' ', 80));
    EXPECT_EQ(cellAt(s, 24, 1), (Cell{' ', 14, 1})); // blanked in the current colour
    EXPECT_EQ(rowText(s, 25), repeated('Z', 80));
    EXPECT_EQ(s.row, 24);
    EXPECT_EQ(s.column, 1);
}

TEST(OutputRules, LineEndOnRowTwentyFiveGoesToRowTwentyFourAndScrolls) {
    Screen s = screenAt(25, 10);
    fillRow(s, 24, 'X');
    fillRow(s, 25, 'Z');
    // Row 25 lies outside the scrolling area, so the line end does not push it up. Instead rows 1
    // to 24 scroll, which takes the X row to 23, and the cursor lands on the blanked row 24.
    putLineEnd(s);
    EXPECT_EQ(rowText(s, 23), repeated('X', 80));
    EXPECT_EQ(rowText(s, 24), repeated(' ', 80));
    EXPECT_EQ(rowText(s, 25), repeated('Z', 80));
    EXPECT_EQ(s.row, 24);
    EXPECT_EQ(s.column, 1);
}

TEST(OutputRules, FitRuleMovesATooLongTextToTheNextRowUnlessInColumnOne) {
    struct Case {
        int row, column, length; // start and text length
        int firstRow, firstColumn, endRow, endColumn;
    };
    // From column 70 there are 80 - 70 + 1 = 11 cells left, so 11 characters stay and 20 move
    // down. From column 1 a text of 100 fills row 22 and puts 20 on row 23, ending in column 21.
    const Case cases[] = {
        {22, 70, 20, 23, 1, 23, 21},  // does not fit: starts below
        {22, 70, 11, 22, 70, 22, 81}, // fits exactly
        {22, 1, 100, 22, 1, 23, 21},  // column 1: runs on over the row end
        {22, 81, 1, 23, 1, 23, 2},    // after a pending wrap everything starts below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.column << " +" << c.length);
        Screen s = screenAt(c.row, c.column);
        putText(s, "S" + repeated('t', c.length - 1));
        EXPECT_EQ(cellAt(s, c.firstRow, c.firstColumn).ch, 'S');
        EXPECT_EQ(s.row, c.endRow);
        EXPECT_EQ(s.column, c.endColumn);
        // When the text moved down, its old starting cell must still be blank. A start in column
        // 81 has no such cell, so it is left out.
        if (c.firstRow != c.row && c.column <= screenColumns) {
            EXPECT_EQ(cellAt(s, c.row, c.column).ch, ' ');
        }
    }
}

TEST(OutputRules, TextRunsOverRowTwentyFourByScrolling) {
    Screen s = screenAt(24, 1);
    fillRow(s, 25, 'Z');
    // The text has 82 characters but starts in column 1, so it is not moved as a whole. The A's
    // fill row 24, then B forces the scroll that lifts them to row 23, leaving BC on the fresh
    // row.
    putText(s, repeated('A', 80) + "BC");
    EXPECT_EQ(rowText(s, 23), repeated('A', 80));
    EXPECT_EQ(rowText(s, 24, 1, 3), "BC ");
    EXPECT_EQ(rowText(s, 25), repeated('Z', 80));
    EXPECT_EQ(s.row, 24);
    EXPECT_EQ(s.column, 3);
}

TEST(OutputRules, TabWritesBlanksToTheNextStop) {
    struct Case {
        int column;            // start
        int endRow, endColumn; // after the tab
    };
    // Stops lie eight columns apart at 9, 17 and so on up to 73, followed by 81. From 75 the tab
    // therefore ends in a pending wrap, and from 81 it first wraps to row 6 and then runs to
    // column 9.
    const Case cases[] = {{1, 5, 9}, {8, 5, 9}, {9, 5, 17}, {75, 5, 81}, {80, 5, 81}, {81, 6, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        Screen s = screenAt(5, c.column);
        fillRow(s, 5, 'x');
        fillRow(s, 6, 'x');
        putText(s, "\t");
        EXPECT_EQ(s.row, c.endRow);
        EXPECT_EQ(s.column, c.endColumn);
        // Every cell the tab passed is blank, and at least one was written.
        const int first = c.endRow == 5 ? c.column : 1;
        // Guards the next check: with an empty range there would be no blank cell to compare.
        EXPECT_LT(first, c.endColumn);
        EXPECT_EQ(rowText(s, c.endRow, first, c.endColumn - 1), repeated(' ', c.endColumn - first));
        // The stop itself must keep its x, which proves that the tab writes up to it but not onto
        // it. Column 81 has no cell to look at.
        if (c.endColumn <= screenColumns) {
            EXPECT_EQ(cellAt(s, c.endRow, c.endColumn).ch, 'x');
        }
    }
}

TEST(OutputRules, ControlCodesMoveClearAndRing) {
    struct Case {
        const char* text;
        int row, column; // cursor afterwards, starting from 10,40
    };
    // A and B surround a carriage return to show that it also starts a new line: A goes to 10,40
    // and B to 11,1, leaving column 2. That literal is split because B would otherwise extend the
    // hex escape.
    const Case cases[] = {
        {"\n", 11, 1},
        {"\r", 11, 1},
        {"\x0b", 1, 1},
        {"\x1c", 10, 41},
        {"\x1d", 10, 39},
        {"\x1e", 9, 40},
        {"\x1f", 11, 40},
        {"\x07", 10, 40},
        {"A\x0d"
         "B",
         11, 2},
        {"\x0c", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        Screen s = screenAt(10, 40);
        s.fg = 4;
        s.bg = 3;
        // Copied after the colours are set, so the later comparison covers cells only. Untouched
        // cells keep their default colours, so even a blank written in 4 on 3 would show up as a
        // difference.
        const Screen before = s;
        const int bells = putText(s, c.text);
        EXPECT_EQ(s.row, c.row);
        EXPECT_EQ(s.column, c.column);
        EXPECT_EQ(bells, c.text[0] == 7 ? 1 : 0);
        // Code 12 clears in the current colours, so the far corner must be 4 on 3. The text with A
        // is skipped below because it does write glyphs.
        if (c.text[0] == 12) {
            EXPECT_EQ(cellAt(s, 25, 80), (Cell{' ', 4, 3}));
        } else if (c.text[0] != 'A') {
            EXPECT_EQ(s.cells, before.cells); // no control leaves a glyph behind
        }
    }
}

TEST(OutputRules, CursorMovesStopAtTheScreenEdges) {
    struct Case {
        int row, column; // start
        std::string text;
        int endRow, endColumn;
    };
    const std::string fullRow = repeated('x', 80); // ends in a pending wrap
    // Cursor moves stop at column 80 and do not enter the pending wrap. Starting from one, a move
    // counts from column 80: right stays at 80, left gives 79, and up keeps column 80 on the row
    // above.
    const Case cases[] = {
        {1, 1, "\x1d\x1e", 1, 1},        {25, 79, "\x1c\x1c", 25, 80},
        {25, 1, "\x1f", 25, 1},          {3, 1, fullRow + "\x1c", 3, 80},
        {3, 1, fullRow + "\x1d", 3, 79}, {3, 1, fullRow + "\x1e", 2, 80},
    };
    for (const Case& c : cases) {
        // Traces the length, as the text itself holds control codes. The lengths 81 and 2 do not
        // identify a case uniquely.
        SCOPED_TRACE(c.text.size());
        Screen s = screenAt(c.row, c.column);
        putText(s, c.text);
        EXPECT_EQ(s.row, c.endRow);
        EXPECT_EQ(s.column, c.endColumn);
    }
}

TEST(OutputRules, CellsTakeTheCurrentColourWithBackgroundsFoldedToEight) {
    Screen s = screenAt(1, 1);
    s.fg = 16;
    s.bg = 11;
    putText(s, "A");
    EXPECT_EQ(cellAt(s, 1, 1), (Cell{'A', 16, 3}));
}

TEST(OutputRules, BlankScreenClearsAllRowsAndHomesTheCursor) {
    // Starts with a pending wrap on the last row, so the test also shows that clearing drops the
    // wrap and reaches row 25, which scrolling leaves alone.
    Screen s = screenAt(25, 81);
    fillRow(s, 25, 'Z');
    s.fg = 15;
    s.bg = 1;
    blankScreen(s);
    for (int row = 1; row <= screenRows; ++row)
        for (int column = 1; column <= screenColumns; ++column)
            ASSERT_EQ(cellAt(s, row, column), (Cell{' ', 15, 1}));
    EXPECT_EQ(s.row, 1);
    EXPECT_EQ(s.column, 1);
}

TEST(PutGlyph, WritesEveryByteAsAGlyphAndWrapsWithoutTheFitRule) {
    Screen s = screenAt(7, 79);
    // Two glyphs fill columns 79 and 80. The third wraps to 8,1, so the four bytes end with the
    // cursor in column 3.
    for (const unsigned char ch : {'\a', '\n', '\r', '\f'})
        putGlyph(s, ch);
    EXPECT_EQ(cellAt(s, 7, 79).ch, 7);
    EXPECT_EQ(cellAt(s, 7, 80).ch, 10);
    EXPECT_EQ(cellAt(s, 8, 1).ch, 13);
    EXPECT_EQ(cellAt(s, 8, 2).ch, 12);
    EXPECT_EQ(s.row, 8);
    EXPECT_EQ(s.column, 3);
}

TEST(PutGlyphText, KeepsTheFitRuleButLetsNoByteAct) {
    Screen s = screenAt(3, 75);
    std::string text;
    // Appending byte by byte keeps the zero byte, which would end the text if it were passed as a
    // C string.
    for (int ch = 0; ch < 32; ++ch)
        text += static_cast<char>(ch);
    putGlyphText(s, text);
    // 32 bytes do not fit in columns 75-80: they start on row 4, none of them clears or moves.
    for (int ch = 0; ch < 32; ++ch)
        EXPECT_EQ(cellAt(s, 4, 1 + ch).ch, ch);
    EXPECT_EQ(s.row, 4);
    EXPECT_EQ(s.column, 33);
    EXPECT_EQ(cellAt(s, 3, 75).ch, ' ');
}

TEST(DescribeRows, ShowsGlyphsForegroundsAndBackgrounds) {
    Screen s;
    s.row = 3;
    s.fg = 14;
    s.bg = 1;
    // Each byte is shown as the Unicode character of its glyph, so 0xc9 becomes U+2554 and 0x81
    // becomes U+00FC.
    putText(s, "\xc9\x81");
    s.fg = 31;
    s.bg = 15;
    putText(s, "\x18");
    // A terminal's cell that no DOS colour fits, as the pseudo-terminal tests record it.
    cellAt(s, 4, 80) = Cell{'x', 32, 8};
    const std::string rest = repeated(' ', 77);
    // Each row gives three lines: glyphs, foregrounds and backgrounds. Colours take one character
    // per cell, with letters going on after 9, so 14 is E and 31 is V. Background 15 was folded to
    // 7, and values out of range, here 32 and 8, show as a question mark.
    EXPECT_EQ(describeRows(s, 3, 4),
              "03 \u2554\u00fc\u2191" + rest + "\n" + "fg EEV" + repeated('7', 77) + "\n" +
                  "bg 117" + repeated('0', 77) + "\n" + "04 " + repeated(' ', 79) + "x\n" + "fg " +
                  repeated('7', 79) + "?\n" + "bg " + repeated('0', 79) + "?\n");
}
