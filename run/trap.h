// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The run's one error trap.
#include <string>

#include "state/state.h"

namespace velmor::run {
using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;

// The trap: runs the whole program on an opened console and returns the exit status. After an
// error report `explanation` holds errorExplanation's line and unfinishedScriptNote, for once the
// terminal is restored; after Ctrl+C or a signal that left the script unfinished, "velmor: stopped
// by Ctrl+C" or "velmor: stopped by signal N" and the note; otherwise it is empty.
int runWithTrap(RunState& state, const std::string& commandLine, std::string& explanation);

} // namespace velmor::run
