// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What console.cpp and the line editor (line_input.cpp) share: the one console record and the
// key waits line input needs. Not for use outside console/.
#include <array>
#include <deque>
#include <string>
#include <vector>

#include "console/keys.h"
#include "console/screen.h"
#include "platform/environment.h"

namespace velmor::console {
using namespace velmor::platform;

enum class ConsoleMode { closed, headless, terminal };

constexpr int softKeyCount = 12; // F1-F12; only F1-F10 can be assigned

struct KeyLine {
    bool shown = false;                    // the Ctrl+T line is on row 25
    std::array<Cell, screenColumns> saved; // row 25 as it was before
    std::array<Cell, screenColumns> drawn; // the line as drawn
};

struct Console {
    ConsoleMode mode = ConsoleMode::closed;             // where keys come from
    Screen screen;                                      // the model every print changes
    std::vector<InputEvent> keys;                       // headless keys
    std::size_t nextKey = 0;                            // headless keys read so far
    std::array<std::string, softKeyCount + 1> softKeys; // [1]-[12]
    std::deque<unsigned char> pendingText;              // function-key text still to deliver
    int bells = 0;                                      // bells sounded
    CalendarDate today;                                 // headless date
    KeyLine keyLine;                                    // Ctrl+T line
};

extern Console console;

void soundBell();
// The operator's Ctrl+C or Ctrl+Break ends the run; it stays recorded on a terminal, so that no
// later write waits long for a frozen one.
[[noreturn]] void interruptRun();
// The function key a key stands for, 1-12, or 0.
int functionKeyNumber(Key key);
// The next character of a function-key text still being delivered; false when none is left.
bool takePendingText(std::string& result);
// Blocks for the next event of line input, the cursor showing in the shape of `insertMode`.
// Headless keys running out count as Ctrl+Break.
InputEvent waitForLineKey(bool insertMode);

} // namespace velmor::console
