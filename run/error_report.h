// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The error report on row 22 and the lines for standard error after a run that did not end
// normally.
#include <string>

#include "core/error.h"
#include "state/state.h"

namespace velmor::run {
using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;

// Shows the report for the error's code (a missing file named by its path) over the screen and
// closes every open file without raising.
void reportError(RunState& state, const RunError& error);

// The report's last step, and a stop's: nothing here raises, and what the script holds stays.
void closeEveryFileQuietly(RunState& state);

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

// After Ctrl+C or a signal (`stop`) that left the script unfinished: "velmor: stopped by Ctrl+C"
// or "velmor: stopped by signal N" and unfinishedScriptNote; else empty.
std::string stopExplanation(const RunState& state, const RunError& stop);

// The report of `failure` on the screen (every file closed), and its line for standard error:
// errorExplanation's, or where the script's own file failed, with setupHint and
// unfinishedScriptNote.
std::string reportRunError(RunState& state, const RunError& failure);

} // namespace velmor::run
