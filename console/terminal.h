// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The real terminal: the only place that knows ncursesw (with terminal_output.cpp, which writes
// the screen from terminfo's strings, and terminal_signals.cpp). Draws a Screen model, turns the
// terminal's key sequences into PC keys, and leaves the terminal as it was found.
#include <string>

#include "console/keys.h"
#include "console/screen.h"

namespace velmor::console {

// Takes the terminal on standard input/output. Returns false with a one-line reason when they are
// not a terminal, the terminal is unknown or cannot place the cursor, or file descriptors run out.
// Installs the signal handling (signals recorded, crashes restore the terminal and re-raise).
bool startTerminal(std::string& problem);

// Show the model: only what differs from what the terminal shows is written, in one write. The
// cursor shows only when `cursorVisible`: underline, or a block when `insertMode`; where the
// terminal cannot hide it, it is parked at the model's cursor when `parkAtCursor`, else at row 25,
// column 1. Keeps a copy, so that a resize redraws everything without the console's help.
void showScreen(const Screen& screen, bool cursorVisible, bool insertMode,
                bool parkAtCursor = false);

// Blocks until a key, Ctrl+Break (SIGINT) or a termination signal. Resizes are handled inside:
// below 80 x 25 a notice, then a full redraw. While the notice shows, every key but Ctrl+C rings
// the bell and is dropped. Ctrl+L draws everything again and is not handed out. No CPU is used
// while waiting.
InputEvent waitTerminalInput();

// Keys already typed and not yet handed out: drawing waits until a burst has been handled.
bool terminalInputWaiting();

// As waitTerminalInput, but returns false at once when nothing is waiting.
bool pollTerminalInput(InputEvent& event);

void soundTerminalBell();

// A stop asked for (SIGTSTP) or a continue after a stop (SIGCONT) that came while the program was
// busy: the terminal goes back to the shell before the stop, and is taken again and drawn whole
// after it, as `now` (the cursor hidden). Key waits do this themselves; long work calls it
// between its steps.
void serveJobControl(const Screen& now);

// Long work between key waits: shows `screen` (the cursor hidden) when nothing was drawn for
// some 100 ms, so that what it writes on the form follows. Cheap enough to call for every line.
void showScreenWhileBusy(const Screen& screen);

// Ctrl+C typed while the program is busy: true when the keys already waiting hold it. Keys read
// to find out stay queued for the next wait. Looks at the terminal at most every few milliseconds,
// so long work may ask as often as it likes.
bool interruptTyped();
// The keys waiting up to and with the first Ctrl+C go: it was spent on the work it stopped.
void dropKeysUpToInterrupt();
// The next busy frame (showScreenWhileBusy) comes a whole frame from now.
void restartBusyFrame();

// End curses: the last screen shown stays visible, the cursor goes below it, the terminal modes
// are restored. Safe to call when not started.
void stopTerminal();

} // namespace velmor::console
