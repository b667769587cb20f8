// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What ends a run from outside: Ctrl+Break (SIGINT) and the termination signals. Signal handlers
// only record them here; long work (reading a big file, writing a long series) asks between its
// steps, so that it stops within a moment and leaves whole lines behind.
#include <csignal>

namespace velmor::platform {

// From a signal handler (async-signal-safe): SIGINT counts as Ctrl+Break, any other number as a
// termination signal. The first termination signal recorded wins.
void recordInterrupt();
void recordTerminationSignal(int signalNumber);

// 0 when none has been recorded.
int recordedTerminationSignal();
bool interruptRecorded();

// The key loop has handed Ctrl+Break out as a key event: forget it, keep a termination signal.
void forgetInterrupt();

// Forget both (the console does this when it opens).
void clearTerminationRecords();

// Raises Ending::signalled for a recorded termination signal, else Ending::interrupted for a
// recorded Ctrl+Break; does nothing when neither came.
void raiseIfTerminated();

// Long work outside the console (the check of a script) asks here between its steps. Under the
// terminal a Ctrl+C comes as a key, not as SIGINT, and a stop or a frame of the screen may be due:
// the console hands in its own look while it holds the terminal (nullptr takes it back).
void setTerminationLook(void (*look)());

// The console's look where one is handed in, then raiseIfTerminated.
void stopIfTerminated();

} // namespace velmor::platform
