// SPDX-License-Identifier: GPL-3.0-or-later
// The one trap of the run: every RunError ends here, as an error report or a stop, and becomes the
// exit status.
#include "run/trap.h"

#include <new>

#include "run/error_report.h"
#include "run/run.h"

namespace velmor::run {
using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;

namespace {

int runTrapped(RunState& state, const std::string& commandLine, std::string& explanation) {
    explanation.clear();
    RunError failure;
    try {
        switch (runVelmor(state, commandLine)) {
        case RunOutcome::finished: return 0;
        case RunOutcome::finishedWithProblems: return 3;
        }
        return 2;
    } catch (const RunError& e) {
        switch (e.ending) {
        case Ending::interrupted:
        case Ending::signalled:
            closeEveryFileQuietly(state);
            explanation = stopExplanation(state, e);
            return e.ending == Ending::interrupted ? 130 : 128 + e.code;
        case Ending::error: failure = e; break;
        }
    } catch (const std::bad_alloc&) {
        failure = RunError{7, "allocate", {}, Ending::error};
    }
    try {
        explanation = reportRunError(state, failure);
    } catch (const std::bad_alloc&) {
        // Memory is gone even for the report's texts: still keep what the script holds.
        closeEveryFileQuietly(state);
    }
    return 1;
}

} // namespace

int runWithTrap(RunState& state, const std::string& commandLine, std::string& explanation) {
    const int status = runTrapped(state, commandLine, explanation);
    // A run that ended before its script was begun leaves no side file of its own.
    releaseOutputFile(state.script.file);
    return status;
}

} // namespace velmor::run
