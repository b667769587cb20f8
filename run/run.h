// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The run: start-up, the questions in order, the upload cycles and the two endings.
#include <string>

#include "core/error.h"
#include "run/error_report.h"
#include "run/exit_screen.h"
#include "run/trap.h"
#include "state/state.h"

namespace velmor::run {
using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;

enum class RunOutcome {
    finished,             // the information screen was shown, the check found nothing
    finishedWithProblems, // the script is complete, the check found a problem or was stopped
};

// The script's path from the command line's name (trimmed, upper-cased, "Velmor.DO" when empty)
// in SP's folder from SPDIR: sets spDir and scriptPath.
void decideScriptPath(RunState& state, const std::string& commandLine);

// Everything from the script name to the exit screen. Errors propagate as RunError.
RunOutcome runVelmor(RunState& state, const std::string& commandLine);

std::string askYesNo();

// Before the form: takes the script's lock where main has not, and puts in place a finished
// script that the last run left on its way into place (the line saying so goes to notes).
void placeLastRunScript(RunState& state);

// Before the form, on the start-up screen: where the last run on this script died, "Die letzte
// Sitzung endete vorzeitig: 3 Uploads, 12 Sendeblöcke (C:\SP\Velmor.DO.$$$)." and
// "Fortsetzen? (J/N)". J: the run goes on with that side file (its header's mailbox and own call,
// its whole blocks, its uploads in the summary) and true; N: the side file is kept under a name
// of its own (keptPath) and false. False at once where there is none.
bool offerLastRun(RunState& state);

// velmor --check [SCRIPT], without a terminal: the report on standard output; 0 nothing found,
// 1 problems, 2 nothing could be checked (one line on standard error), 130 after Ctrl+C.
int runCheckCommand(const std::string& commandLine);

} // namespace velmor::run
