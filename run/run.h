// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The run: start-up, the questions in order, the upload cycles and the two endings.
#include <string>

#include "core/error.h"
#include "state/state.h"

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

// Closes the script, shows the information screen with the check of the script. True when the
// check found nothing.
bool showExitScreen(RunState& state);

// The shell command that lists every problem of the script `scriptName` (its name below SP's
// folder): "velmor --check", "velmor --check NEWS.DO", "velmor --check 'SUB\X.DO'", and with
// "--" before a name that begins with "-".
std::string checkCommand(const std::string& scriptName);

// Shows the report for `code` over the screen and closes every open file without raising.
void reportError(RunState& state, int code);

// The line for standard error after an error report: "velmor: error 68: drive C: is not in
// VELMOR_DRIVES" ("... is not set: VELMOR_DRIVES is not set" when no drive is known), or the code
// in plain words and the Linux path of the error's DOS path. Holds no control byte, whatever the
// path holds.
std::string errorExplanation(const RunError& error);

// After an error at the configuration file (or, for velmor --check, at the script) while SPDIR or
// VELMOR_DRIVES is not set, for a first run: "; SPDIR is not set: set SPDIR to ... (e.g. C:\SP); an
// example VELMOR.INI is in FOLDER", saying nothing that `line` (errorExplanation's) already says.
// Else empty.
std::string setupHint(const RunState& state, const RunError& error, const std::string& line);

// After a run that ended before its script replaced the target: "; TARGET keeps its earlier
// content, the lines written so far are in NAME.$$$" (Linux paths; "the complete script is in"
// where only the replacing failed, "is cut short: ..." for a copy that failed half-way, "and its
// side file ... vanished" for a side file taken away), else empty.
std::string unfinishedScriptNote(const RunState& state);

// The trap: runs the whole program on an opened console and returns the exit status. After an
// error report `explanation` holds errorExplanation's line and unfinishedScriptNote, for once the
// terminal is restored; after Ctrl+C or a signal that left the script unfinished, "velmor: stopped
// by Ctrl+C" or "velmor: stopped by signal N" and the note; otherwise it is empty.
int runWithTrap(RunState& state, const std::string& commandLine, std::string& explanation);

// velmor --check [SCRIPT], without a terminal: the report on standard output; 0 nothing found,
// 1 problems, 2 nothing could be checked (one line on standard error), 130 after Ctrl+C.
int runCheckCommand(const std::string& commandLine);
