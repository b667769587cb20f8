// SPDX-License-Identifier: GPL-3.0-or-later
// velmor --check: the check of the exit screen, for a script on disk and without a terminal.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "check/check.h"
#include "check/summary.h"
#include "platform/cp437.h"
#include "platform/environment.h"
#include "platform/outfile.h"
#include "platform/paths.h"
#include "platform/termination.h"
#include "run/run.h"

namespace velmor::run {
using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;
using namespace velmor::check;

namespace {

extern "C" void onCheckSignal(int sig) {
    if (sig == SIGINT)
        recordInterrupt();
    else
        recordTerminationSignal(sig);
}

void catchSignals() {
    struct sigaction action {};
    action.sa_handler = onCheckSignal;
    sigemptyset(&action.sa_mask);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaction(sig, &action, nullptr);
    // A reader that goes away (velmor --check | head) makes the write fail, quietly; a file-size
    // limit makes it fail as in the run.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

// The exit status of a Ctrl+C or signal that came while the report is written; 0 when none.
int terminationStatus() {
    if (const int sig = recordedTerminationSignal(); sig != 0) return 128 + sig;
    return interruptRecorded() ? 130 : 0;
}

// False when standard output fails or a Ctrl+C or signal came; `quiet` when the reader went
// away. A signal wakes a write blocked on a slow reader: the report ends then, as it would
// while the files are read.
bool writeOut(std::string_view text, bool& quiet) {
    std::size_t done = 0;
    while (done < text.size()) {
        done += std::fwrite(text.data() + done, 1, text.size() - done, stdout);
        if (terminationStatus() != 0) return false;
        if (done == text.size()) break;
        if (errno != EINTR) {
            quiet = errno == EPIPE;
            return false;
        }
        std::clearerr(stdout);
    }
    return true;
}

// A failure before the report, as the run would explain it: on a first run with nothing set up,
// with what to set.
std::string failureLine(const RunState& state, const RunError& error) {
    const std::string line = errorExplanation(error);
    return line + setupHint(state, error, line);
}

} // namespace

int runCheckCommand(const std::string& commandLine) {
    catchSignals();
    // In the terminal's character set, as the form draws: where it is not UTF-8, look-alikes.
    const bool utf8 = takeLocale();
    const auto inCharset = [utf8](std::string text) { return utf8 ? text : asciiLookalikes(text); };
    RunState state;
    ScriptCheck check;
    bool quiet = false;
    bool written = true;
    try {
        decideScriptPath(state, commandLine);
        // A finished script that a cut-off run left on its way goes in place first, where no
        // run is writing this script now.
        std::string held;
        OutputFile& file = state.script.file;
        if (isCreatableDosPath(state.scriptPath.substr(state.spDir.size())) &&
            claimOutputFile(file, state.scriptPath, held)) {
            const std::string line = placeCutOffScript(file);
            releaseOutputFile(file);
            if (!line.empty()) std::fprintf(stderr, "%s\n", inCharset(printableText(line)).c_str());
        }
        if (checkScript(state.scriptPath, state.spDir, {}, check) == ScriptReading::notAScript) {
            std::fprintf(stderr, "velmor: %s is not a command script\n",
                         inCharset(glyphsInUtf8(state.scriptPath)).c_str());
            return 2;
        }
    } catch (const RunError& e) {
        if (e.ending == Ending::interrupted) return 130;
        if (e.ending == Ending::signalled) return 128 + e.code;
        std::fprintf(stderr, "%s\n", inCharset(failureLine(state, e)).c_str());
        return 2;
    }
    try {
        for (const std::string& line : reportHead(state.scriptPath, check))
            written = written && writeOut(inCharset(glyphsInUtf8(line) + "\n"), quiet);
        written = written && writeProblemList(check, [&](std::string_view text) {
                      return writeOut(utf8 ? text : asciiLookalikes(text), quiet);
                  });
        // Apart from the problems, and no problem: the status does not count them.
        for (const std::string& note : check.notes)
            written =
                written && writeOut(inCharset(glyphsInUtf8("Hinweis: " + note) + "\n"), quiet);
    } catch (const RunError& e) {
        // The list reads the script again: Ctrl+C, a signal, or a script gone meanwhile.
        if (e.ending == Ending::interrupted) return 130;
        if (e.ending == Ending::signalled) return 128 + e.code;
        std::fprintf(stderr, "%s\n", inCharset(errorExplanation(e)).c_str());
        return 2;
    }
    const int status = problemCount(check) == 0 ? 0 : 1;
    written = written && std::fflush(stdout) == 0;
    if (const int stopped = terminationStatus(); stopped != 0) return stopped;
    if (!written && !quiet) {
        if (errno == EPIPE) return status;
        std::fprintf(stderr, "velmor: cannot write to standard output: %s\n", std::strerror(errno));
        return 2;
    }
    return status;
}

} // namespace velmor::run
