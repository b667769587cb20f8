// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Console services: the one screen and keyboard of a run. Every other folder draws and asks
// through these functions. The console runs either on the real terminal or headless (tests).
#include <string>
#include <vector>

#include "console/screen.h"
#include "platform/environment.h"

// A PC key: a character (ch 1-255), or NUL and a scan code (ch 0, scan set).
struct Key {
    unsigned char ch = 0;
    unsigned char scan = 0;
    bool operator==(const Key&) const = default;
};

namespace scan {
inline constexpr unsigned char up = 72, down = 80, left = 75, right = 77, pageUp = 73,
                               pageDown = 81, home = 71, end = 79, insert = 82, del = 83, f1 = 59,
                               f10 = 68, f11 = 133, f12 = 134, ctrlLeft = 115, ctrlRight = 116,
                               ctrlEnd = 117, ctrlPageDown = 118, ctrlHome = 119, shiftF1 = 84,
                               ctrlF1 = 94, altF1 = 104;
}

// Keys with their PC characters and scan codes.
inline constexpr Key keyEnter{13, 28}, keyEsc{27, 1}, keyBackspace{8, 14}, keyTab{9, 15},
    keyCtrlC{3, 46}, keyCtrlT{20, 20};
inline constexpr Key extendedKey(unsigned char scanCode) {
    return Key{0, scanCode};
}
inline constexpr Key functionKey(int n) { // F1-F12
    return Key{0, static_cast<unsigned char>(n <= 10 ? scan::f1 + n - 1 : scan::f11 + n - 11)};
}

enum class InputKind {
    key,       // `key` holds the key
    ctrlBreak, // Ctrl+Break (SIGINT on Linux)
    signal,    // SIGTERM, SIGHUP or SIGQUIT arrived: `signal` holds it
};

struct InputEvent {
    InputKind kind = InputKind::key;
    Key key;        // for InputKind::key
    int signal = 0; // for InputKind::signal
};

// Keys typing a text: each byte a character key (13 gives Enter, 27 Esc ...).
std::vector<InputEvent> typedKeys(const std::string& text);
inline InputEvent pressed(Key k) {
    return InputEvent{InputKind::key, k, 0};
}

// --- Opening and closing ---------------------------------------------------------------------
// Headless: keys come from the list; when it runs out, a key wait ends the run like Ctrl+Break.
// The date is fixed.
void openHeadlessConsole(const std::vector<InputEvent>& keys, CalendarDate today);
// The real terminal through ncursesw. Returns false with a one-line reason when standard input or
// output is not a terminal or the terminal cannot be started.
bool openTerminalConsole(std::string& problem);
// Leaves the last screen visible and the terminal as it was found. Safe to call twice.
void closeConsole();

// --- The services ----------------------------------------------------------------------------
void setColor(int fg, int bg);       // fg 0-31, bg 0-15; else error 5
void setCursor(int row, int column); // row 1-25, column 1-80; else error 5
void clearScreen();
void printText(const std::string& text);
void printLine(const std::string& text);
void printNumber(int number); // 16-bit signed: " 53 ", "-7 "
// As printText, but every byte shows as its glyph: for texts read from files (recipient lists,
// function-key texts, 7PLUS headers), whose control bytes must not clear or move anything.
void printGlyphs(const std::string& text);
std::string readLine(); // raises Ending::interrupted on Ctrl+C / Ctrl+Break
void assignSoftKey(int key, const std::string& text); // key 1-10; else error 5
std::string pollKey();     // never waits: "", one character, or NUL + scan code
std::string waitKey();     // as pollKey, but blocks until there is a result
std::string currentDate(); // "MM-DD-YYYY"
// Raises Ending::signalled when SIGTERM, SIGHUP or SIGQUIT has arrived: long work between key
// waits (a series of a million parts) calls it so that such a signal still ends the run.
void checkForTermination();

// --- Inspection (tests, benchmarks) ------------------------------------------------------------
const Screen& consoleScreen();
int bellCount();        // bells sounded since the console was opened
std::size_t keysLeft(); // headless keys not yet read
