// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The 80 x 25 screen model: cells of a code page 437 byte and a colour, and the cursor.
// Changed only by the console's free functions; knows nothing of terminals.
#include <array>
#include <string>

namespace velmor::console {

inline constexpr int screenRows = 25;
inline constexpr int screenColumns = 80;
inline constexpr int textAreaRows = 24; // rows 1-24 scroll, row 25 never does

struct Cell {
    unsigned char ch = ' '; // code page 437 byte
    unsigned char fg = 7;   // 0-15, 16-31 blinking
    unsigned char bg = 0;   // 0-7
    bool operator==(const Cell&) const = default;
};

struct Screen {
    std::array<std::array<Cell, screenColumns>, screenRows> cells; // [row - 1][column - 1]
    int row = 1;                                                   // 1-25
    int column = 1; // 1-81; 81 is the pending wrap after column 80
    int fg = 7;     // current colour pair
    int bg = 0;
    bool operator==(const Screen&) const = default;
};

inline Cell& cellAt(Screen& s, int row, int column) {
    return s.cells[row - 1][column - 1];
}
inline const Cell& cellAt(const Screen& s, int row, int column) {
    return s.cells[row - 1][column - 1];
}

// The output rules on a model, without bell or terminal: fit rule, pending wrap, line end,
// scrolling of rows 1-24, the control codes 7, 9, 10, 11, 12, 13, 28-31. Returns the number of
// bells (code 7) met, for the caller to sound.
int putText(Screen& s, const std::string& text);
void putLineEnd(Screen& s);
void blankScreen(Screen& s); // clearScreen on the model
// Writes one character as line input echoes it: no fit rule, no controls (every byte a glyph).
void putGlyph(Screen& s, unsigned char ch);
// As putText, fit rule included, but every byte is a glyph.
void putGlyphText(Screen& s, const std::string& text);

// Rows first..last as readable text, three lines a row: the glyphs (UTF-8), the foregrounds as
// 0-9A-V (0-31) and the backgrounds as 0-7, each line prefixed with the row number, e.g.
//   "01 ╔════...╗"
//   "fg EEEE...E"
//   "bg 1111...1"
// A colour out of those ranges, which the console never stores, shows as '?' (a terminal's cell
// that no DOS colour fits). Golden screens are kept in this form, and the pseudo-terminal tests
// turn what the terminal shows into a Screen to write it the same way.
std::string describeRows(const Screen& s, int first, int last);

} // namespace velmor::console
