// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Console services: the one screen and keyboard of a run. Every other folder draws and asks
// through these functions. The console runs either on the real terminal or headless (tests).
#include <string>
#include <vector>

#include "console/keys.h"
#include "console/screen.h"
#include "platform/environment.h"

namespace velmor::console {
using namespace velmor::platform;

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
// Raises Ending::interrupted on Ctrl+C / Ctrl+Break. `startText` stands in the line at first,
// the cursor after it, for every editing key to work on: Enter keeps it, Esc erases it.
// With a `fieldWidth` the text shows in that many cells of its row and scrolls within them, the
// cursor kept in view; without, a long text runs on to the next row.
std::string readLine(const std::string& startText = {}, int fieldWidth = 0);
void assignSoftKey(int key, const std::string& text); // key 1-10; else error 5
std::string pollKey(); // never waits: "", one character, or NUL + scan code
// As pollKey, but blocks until there is a result; Ctrl+C (also within a function key's text) and
// Ctrl+Break raise Ending::interrupted, as in line input. A terminal that cannot hide the cursor
// shows it at the console's cursor meanwhile (the picker puts it on its highlighted cell).
std::string waitKey();
std::string currentDate(); // "MM-DD-YYYY"
// Raises Ending::signalled when a termination signal has arrived, Ending::interrupted after
// Ctrl+Break (SIGINT) or a Ctrl+C typed meanwhile: long work between key waits (a series of a
// million parts) calls it so that the run still ends. Cheap enough to call for every line.
// A stop (SIGTSTP) that came meanwhile is acted on here: the terminal goes back to the shell and
// is drawn again after the continue. What the work writes on the form shows within some 100 ms.
void checkForTermination();
// Shows what is drawn so far without waiting for a key: for a screen that long work follows.
void presentScreen();
// What is drawn from here on shows during long work only once it has taken a frame (some 100
// ms): a notice for long work that short work never flashes.
void startBusyWork();
// Long work that Ctrl+C or Ctrl+Break stopped, and the run goes on: the Ctrl+C is spent, with the
// keys typed before it.
void spendInterrupt();

// --- Inspection (tests, benchmarks) ------------------------------------------------------------
const Screen& consoleScreen();
int bellCount();        // bells sounded since the console was opened
std::size_t keysLeft(); // headless keys not yet read

} // namespace velmor::console
