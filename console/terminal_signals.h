// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The terminal's signal handling. Handlers only record: Ctrl+Break (SIGINT) and the termination
// signals into platform/termination.h, so that long reads and the script writer stop too; resize
// and suspend here, for the key loop. Each handler also wakes a key wait blocked in poll.
#include <string>
#include <termios.h>

namespace velmor::console {

// Installs every handler and clears all records. A signal ignored on entry (nohup, a background
// job) stays ignored; SIGPIPE and SIGXFSZ are ignored, so that the write fails with an error
// instead. False with errno set when the wake pipe cannot be made.
bool installTerminalSignals();
// Puts back the handlers found at installation and closes the wake pipe.
void restoreTerminalSignals();

// What a crash writes before the terminal settings go back and the signal is raised again: only
// write() and tcsetattr() may run in that handler, so both are prepared here.
void prepareCrashReset(const std::string& bytes, const termios& settings);

// The read end of the wake pipe, for poll; and emptying it before the records are looked at.
int signalWakeDescriptor();
void drainSignalWakes();

// True once for each resize or Ctrl+Z (SIGTSTP) that came since the last call.
bool takeResizeRequest();
bool takeSuspendRequest();
// True once after the process was continued (SIGCONT, also after a SIGSTOP nobody can catch).
bool takeContinueRequest();
// A continue came and has not been taken yet.
bool continuePending();
// A resize came and has not been taken yet.
bool resizePending();
void requestResize(); // the key loop saw the terminal change size by other means

// Stops the process as Ctrl+Z does (default SIGTSTP action) and returns after SIGCONT, which
// it takes.
void stopForJobControl();

} // namespace velmor::console
