// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The screen the console probe shows in its "glyphs" mode, shared with the tests that check it.
#include "console/screen.h"

using namespace velmor::console;

inline void putProbeText(Screen& s, int row, int column, const char* text, unsigned char fg,
                         unsigned char bg) {
    for (; *text != '\0' && column <= screenColumns; ++text, ++column)
        cellAt(s, row, column) = Cell{static_cast<unsigned char>(*text), fg, bg};
}

// Row 1 a title; rows 3-10 every byte 0-255, 32 a row with a blank between; rows 12-19 'X' in
// each foreground 0-15 on each background 0-7; row 20 the blinking foregrounds 16-31 on cyan.
inline Screen probeGlyphScreen() {
    Screen s;
    for (int column = 1; column <= screenColumns; ++column)
        cellAt(s, 1, column) = Cell{' ', 15, 1};
    putProbeText(s, 1, 1, "Velmor Konsolenprobe", 15, 1);
    for (int byte = 0; byte < 256; ++byte)
        cellAt(s, 3 + byte / 32, 1 + (byte % 32) * 2).ch = static_cast<unsigned char>(byte);
    for (unsigned char bg = 0; bg < 8; ++bg)
        for (unsigned char fg = 0; fg < 16; ++fg)
            cellAt(s, 12 + bg, 1 + fg * 3) = Cell{'X', fg, bg};
    for (unsigned char fg = 16; fg < 32; ++fg)
        cellAt(s, 20, 1 + (fg - 16) * 3) = Cell{'B', fg, 3};
    putProbeText(s, 22, 1, "Ende mit einer Taste", 14, 0);
    putProbeText(s, 25, 1, "Zeile 25", 7, 4);
    cellAt(s, 25, 80) = Cell{0xBC, 14, 4}; // the bottom-right cell, which curses reports as ERR
    s.row = 22;
    s.column = 21;
    return s;
}
