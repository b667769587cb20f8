// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/terminal_signals.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "platform/termination.h"

namespace velmor::console {
using namespace velmor::platform;

namespace {

volatile std::sig_atomic_t resizeFlag = 0;
volatile std::sig_atomic_t suspendFlag = 0;
volatile std::sig_atomic_t continueFlag = 0;
int wakePipe[2] = {-1, -1}; // the handlers write a byte so that poll wakes up

// Prepared before the crash handler can run.
char crashReset[256];
volatile std::sig_atomic_t crashResetLength = 0;
termios crashTermios{};
volatile std::sig_atomic_t haveCrashTermios = 0;

// Every signal whose default ends the process without being a crash: each ends the run as
// SIGTERM does. The real-time signals join them at installation.
constexpr int namedTerminationSignals[] = {SIGTERM,   SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2,
                                           SIGALRM,   SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR,
                                           SIGSTKFLT, SIGTRAP,   SIGSYS};
constexpr int crashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
// A failed write reports more than a silent death does.
constexpr int ignoredSignals[] = {SIGPIPE, SIGXFSZ};

struct Installed {
    int signal;                // the number
    struct sigaction previous; // as found, for the restore
};
std::vector<Installed> installed;

void wake() {
    const char byte = 1;
    if (wakePipe[1] >= 0) {
        const ssize_t written = write(wakePipe[1], &byte, 1);
        (void)written; // a full pipe already wakes the loop
    }
}

void onSoftSignal(int sig) {
    const int savedErrno = errno;
    if (sig == SIGINT)
        recordInterrupt();
    else if (sig == SIGWINCH)
        resizeFlag = 1;
    else if (sig == SIGTSTP)
        suspendFlag = 1;
    else if (sig == SIGCONT)
        continueFlag = 1;
    else
        recordTerminationSignal(sig);
    wake();
    errno = savedErrno;
}

// A crash must not leave the terminal raw and without a cursor.
void onCrashSignal(int sig) {
    if (const auto length = static_cast<std::size_t>(crashResetLength); length > 0) {
        const ssize_t written = write(STDOUT_FILENO, crashReset, length);
        (void)written;
    }
    if (haveCrashTermios != 0) tcsetattr(STDIN_FILENO, TCSANOW, &crashTermios);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(sig, &fallback, nullptr);
    raise(sig);
}

std::vector<int> terminationSignals() {
    std::vector<int> signals(std::begin(namedTerminationSignals),
                             std::end(namedTerminationSignals));
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        signals.push_back(sig);
    return signals;
}

void install(int sig, void (*handler)(int), bool keepIgnored) {
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) != 0) return;
    if (keepIgnored && current.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a key wait blocked in poll must come back to look at the records.
    installed.push_back(Installed{sig, current});
    sigaction(sig, &action, nullptr);
}

} // namespace

bool installTerminalSignals() {
    restoreTerminalSignals();
    if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    clearTerminationRecords();
    resizeFlag = 0;
    suspendFlag = 0;
    continueFlag = 0;
    install(SIGWINCH, onSoftSignal, false);
    install(SIGCONT, onSoftSignal, false); // the process continues all the same
    for (const int sig : {SIGINT, SIGTSTP})
        install(sig, onSoftSignal, true);
    for (const int sig : terminationSignals())
        install(sig, onSoftSignal, true);
    // These stay ignored after the terminal has gone: the script may still be flushed then.
    for (const int sig : ignoredSignals)
        signal(sig, SIG_IGN);
    for (const int sig : crashSignals)
        install(sig, onCrashSignal, false);
    return true;
}

void restoreTerminalSignals() {
    crashResetLength = 0;
    haveCrashTermios = 0;
    for (auto it = installed.rbegin(); it != installed.rend(); ++it)
        sigaction(it->signal, &it->previous, nullptr);
    installed.clear();
    for (int& fd : wakePipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

void prepareCrashReset(const std::string& bytes, const termios& settings) {
    crashResetLength = 0; // a crash meanwhile writes nothing rather than half a string
    const std::size_t length = std::min(bytes.size(), sizeof crashReset);
    std::memcpy(crashReset, bytes.data(), length);
    crashTermios = settings;
    haveCrashTermios = 1;
    crashResetLength = static_cast<std::sig_atomic_t>(length);
}

int signalWakeDescriptor() {
    return wakePipe[0];
}

void drainSignalWakes() {
    char bytes[64];
    while (wakePipe[0] >= 0 && read(wakePipe[0], bytes, sizeof bytes) > 0) {
    }
}

bool takeResizeRequest() {
    if (resizeFlag == 0) return false;
    resizeFlag = 0;
    return true;
}

bool takeSuspendRequest() {
    if (suspendFlag == 0) return false;
    suspendFlag = 0;
    return true;
}

bool takeContinueRequest() {
    if (continueFlag == 0) return false;
    continueFlag = 0;
    return true;
}

bool continuePending() {
    return continueFlag != 0;
}

bool resizePending() {
    return resizeFlag != 0;
}

void requestResize() {
    resizeFlag = 1;
}

void stopForJobControl() {
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction ours {};
    sigaction(SIGTSTP, &stop, &ours);
    raise(SIGTSTP); // stops here until SIGCONT
    sigaction(SIGTSTP, &ours, nullptr);
    continueFlag = 0; // the caller takes the terminal back itself
}

} // namespace velmor::console
