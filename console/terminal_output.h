// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Velmor's own screen output: the difference between the model and what the terminal last showed,
// written with this terminal's terminfo strings. A small record keeps the terminal's colours,
// attributes and cursor, so that a typed character costs its glyph and little else. Attributes go
// back to normal only when Velmor leaves the screen.
#include <array>
#include <string>

#include "console/screen.h"
#include "console/terminal_tables.h"

namespace velmor::console {

// A string capability of the terminal set up, as terminfo has it (padding included); null when the
// terminal lacks it.
const char* terminfoString(const char* name);

// Reads the strings of the terminal set up with setupterm/newterm. `glyphs` holds the bytes each
// code page 437 byte is drawn as in this locale.
void prepareTerminalOutput(ColourMode colours, const std::array<std::string, 256>& glyphs);

// Velmor takes the screen (start, resume): keypad transmit mode on, the cursor hidden until line
// input, the contents unknown.
void enterTerminalScreen();
// The terminal's size (80 x 25 until told). On a larger one the cells outside the screen are
// never written, not even cleared.
void setTerminalSize(int rows, int columns);
// The contents are unknown (a resize): the next screen is drawn whole, after one clear where the
// terminal is exactly 80 x 25.
void forgetTerminalContents();

// Writes what differs between `screen` and what the terminal shows, in one write. The cursor
// shows only when `cursorVisible`: underline, or a block when `insertMode`. Where the terminal
// cannot hide it, a hidden cursor is parked at the screen's cursor when `parkAtCursor` (the
// picker's highlighted cell), else at row 25, column 1.
void drawTerminalScreen(const Screen& screen, bool cursorVisible, bool insertMode,
                        bool parkAtCursor = false);

// Below 80 x 25: the notice in the top-left corner instead of the screen.
void drawSizeNotice(int rows, int columns);

// What leaves the screen: normal attributes, the cursor visible in its own shape on row
// min(rows, 25), that row cleared for the prompt, keypad transmit mode off.
std::string leavingSequence(int rows);
// Writes it; the terminal's state is unknown afterwards.
void leaveTerminalScreen(int rows);

void ringTerminalBell();

// Writes go through a descriptor of Velmor's own for the terminal, non-blocking: a write that
// waits for the terminal (a frozen link, flow control) waits in poll, where a signal ends the
// wait, and another program setting the terminal non-blocking changes nothing. Without a name
// for the terminal the writes go to standard output. Once the run is to end (a termination
// signal, Ctrl+Break), a frame that would wait is given up and the leaving sequence waits about a
// second; what the terminal shows is then unknown and the next screen is drawn whole.
void openTerminalWriter();
void closeTerminalWriter();

} // namespace velmor::console
