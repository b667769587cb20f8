// SPDX-License-Identifier: GPL-3.0-or-later
// velmor --check: the check of the exit screen, for a script on disk and without a terminal.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "check/check.h"
#include "check/summary.h"
#include "platform/termination.h"
#include "run/run.h"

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
    // A reader that goes away (velmor --check | head) makes the write fail, quietly.
    std::signal(SIGPIPE, SIG_IGN);
}

struct Listings {
    std::array<std::FILE*, problemWeights> files{};
    ~Listings() {
        for (std::FILE* file : files)
            if (file) std::fclose(file);
    }
};

// The exit status of a Ctrl+C or signal that came while the report is written; 0 when none.
int terminationStatus() {
    if (const int sig = recordedTerminationSignal(); sig != 0) return 128 + sig;
    return interruptRecorded() ? 130 : 0;
}

// False when standard output fails or a Ctrl+C or signal came; `quiet` when the reader went
// away. A signal wakes a write blocked on a slow reader: the report ends then, as it would
// while the files are read.
bool writeOut(const std::string& text, bool& quiet) {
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

bool copyListing(std::FILE* file, bool& quiet) {
    std::rewind(file);
    char buffer[64 * 1024];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        if (!writeOut(std::string(buffer, n), quiet)) return false;
    return !std::ferror(file);
}

} // namespace

int runCheckCommand(const std::string& commandLine) {
    catchSignals();
    RunState state;
    Listings listings;
    ScriptCheck check;
    try {
        decideScriptPath(state, commandLine);
        for (int weight = 0; weight < problemWeights; ++weight) {
            listings.files[weight] = std::tmpfile();
            if (!listings.files[weight]) raiseError(errno == ENOSPC ? 61 : 75, "tmpfile");
            check.listing[weight] = listings.files[weight];
        }
        if (checkScript(state.scriptPath, state.spDir, {}, check) == ScriptReading::notAScript) {
            std::fprintf(stderr, "velmor: %s is not a command script\n",
                         glyphsInUtf8(state.scriptPath).c_str());
            return 2;
        }
    } catch (const RunError& e) {
        if (e.ending == Ending::interrupted) return 130;
        if (e.ending == Ending::signalled) return 128 + e.code;
        std::fprintf(stderr, "%s\n", errorExplanation(e).c_str());
        return 2;
    }
    const int status = problemCount(check) == 0 ? 0 : 1;
    bool quiet = false;
    bool written = true;
    for (const std::string& line : reportHead(state.scriptPath, check))
        written = written && writeOut(glyphsInUtf8(line) + "\n", quiet);
    for (std::FILE* file : listings.files)
        written = written && copyListing(file, quiet);
    written = written && std::fflush(stdout) == 0;
    if (const int stopped = terminationStatus(); stopped != 0) return stopped;
    if (!written && !quiet) {
        if (errno == EPIPE) return status;
        std::fprintf(stderr, "velmor: cannot write to standard output: %s\n", std::strerror(errno));
        return 2;
    }
    return status;
}
