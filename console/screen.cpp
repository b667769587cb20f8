// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/screen.h"

#include <cstdio>

#include "platform/cp437.h"

namespace velmor::console {
using namespace velmor::platform;

namespace {

// Only eight backgrounds are distinct; 8-15 show as 0-7.
Cell blankCell(const Screen& s) {
    return Cell{' ', static_cast<unsigned char>(s.fg), static_cast<unsigned char>(s.bg & 7)};
}

// The column must be 1-80 here. putGlyph takes care of a cursor at 81 before calling.
void putCell(Screen& s, unsigned char ch) {
    Cell& cell = cellAt(s, s.row, s.column);
    cell = blankCell(s);
    cell.ch = ch;
}

// Here row is a zero-based index, so the copies end at index 23 and row 25 of the screen stays as
// it is. The freed row 24 takes the current colours.
void scrollTextAreaUp(Screen& s) {
    for (int row = 1; row < textAreaRows; ++row)
        s.cells[row - 1] = s.cells[row];
    s.cells[textAreaRows - 1].fill(blankCell(s));
}

// A pending wrap is a cursor one past the last column; moves start from the visible column.
void leavePendingWrap(Screen& s) {
    // From 81, code 29 therefore lands on column 79, not 80.
    if (s.column > screenColumns) s.column = screenColumns;
}

void putTab(Screen& s) {
    // At least one blank is written, so a tab in column 1 moves to 9. From 73 it fills up to
    // column 80 and stops at 81 with the wrap pending.
    do {
        putGlyph(s, ' ');
    } while ((s.column - 1) % 8 != 0);
}

} // namespace

void putLineEnd(Screen& s) {
    s.column = 1;
    // A line end in row 25 scrolls the rows above it and leaves the cursor in row 24.
    if (s.row == screenRows) s.row = textAreaRows;
    if (s.row == textAreaRows)
        scrollTextAreaUp(s);
    else
        ++s.row;
}

void blankScreen(Screen& s) {
    for (auto& row : s.cells)
        row.fill(blankCell(s));
    s.row = 1;
    s.column = 1;
}

void putGlyph(Screen& s, unsigned char ch) {
    // Wrapping waits for the next glyph, so filling column 80 of row 24 does not scroll by itself.
    if (s.column > screenColumns) putLineEnd(s);
    putCell(s, ch);
    ++s.column;
}

namespace {

// A text too long for the rest of its row starts on the next one (unless it is in column 1).
void applyFitRule(Screen& s, const std::string& text) {
    // At column 71 ten cells are left: 10 bytes stay, 11 move down. Control codes count as bytes
    // too. At 81 nothing is left, so any non-empty text moves.
    if (static_cast<int>(text.size()) > screenColumns - s.column + 1 && s.column != 1)
        putLineEnd(s);
}

} // namespace

void putGlyphText(Screen& s, const std::string& text) {
    applyFitRule(s, text);
    for (char c : text)
        putGlyph(s, static_cast<unsigned char>(c));
}

int putText(Screen& s, const std::string& text) {
    applyFitRule(s, text);
    int bells = 0;
    for (char c : text) {
        const auto ch = static_cast<unsigned char>(c);
        switch (ch) {
        case 7: ++bells; break;
        case 9: putTab(s); break;
        case 10:
        // Each code ends a line by itself, so a CR LF pair advances two rows.
        case 13: putLineEnd(s); break;
        case 11:
            s.row = 1;
            s.column = 1;
            break;
        case 12: blankScreen(s); break;
        case 28:
            leavePendingWrap(s);
            if (s.column < screenColumns) ++s.column;
            break;
        case 29:
            leavePendingWrap(s);
            if (s.column > 1) --s.column;
            break;
        case 30:
            leavePendingWrap(s);
            if (s.row > 1) --s.row;
            break;
        case 31:
            leavePendingWrap(s);
            if (s.row < screenRows) ++s.row;
            break;
        default: putGlyph(s, ch); break;
        }
    }
    return bells;
}

std::string describeRows(const Screen& s, int first, int last) {
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
    std::string out;
    for (int row = first; row <= last; ++row) {
        char number[8];
        // Rows must lie within 1-25, since cellAt does not check its indexes.
        std::snprintf(number, sizeof number, "%02d ", row);
        out += number;
        for (int column = 1; column <= screenColumns; ++column)
            appendUtf8(out, glyphForByte(cellAt(s, row, column).ch));
        out += "\nfg ";
        for (int column = 1; column <= screenColumns; ++column) {
            const int fg = cellAt(s, row, column).fg;
            out += fg <= 31 ? digits[fg] : '?';
        }
        out += "\nbg ";
        for (int column = 1; column <= screenColumns; ++column) {
            const int bg = cellAt(s, row, column).bg;
            out += bg <= 7 ? digits[bg] : '?';
        }
        out += '\n';
    }
    return out;
}

} // namespace velmor::console
