// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The run: start-up, the questions in order, the upload cycles and the two endings.
#include <string>

#include "state/state.h"

enum class RunOutcome {
    finished,        // the information screen was shown
    mailboxNotFound, // "BoxenCall nicht in Velmor.INI Datei vorhanden"
};

// Everything from the script name to the exit screen. Errors propagate as RunError.
RunOutcome runVelmor(RunState& state, const std::string& commandLine);

std::string askYesNo();

// Closes the script, shows the information screen.
void showExitScreen(RunState& state);

// Shows the report for `code` over the screen and closes every open file without raising.
void reportError(RunState& state, int code);

// The trap: runs the whole program on an opened console and returns the exit status.
int runWithTrap(RunState& state, const std::string& commandLine);
