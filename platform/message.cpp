// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/message.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/retrying.h"

namespace velmor::platform {

namespace {

// A descriptor of its own, so that O_NONBLOCK does not reach the shell's shared terminal file.
int openPatientDescriptor() {
    if (!isatty(STDERR_FILENO)) return -1;
    const char* name = ttyname(STDERR_FILENO);
    return name == nullptr ? -1 : openRetrying(name, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
}

} // namespace

void printMessageLine(const std::string& line, int patienceMs) {
    const std::string bytes = line + "\n";
    const int own = patienceMs >= 0 ? openPatientDescriptor() : -1;
    const int fd = own >= 0 ? own : STDERR_FILENO;
    const long long deadline = monotonicMs() + patienceMs;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = writeRetrying(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;
        // Standard error itself may be non-blocking: without patience, wait as long as it takes.
        pollfd out{fd, POLLOUT, 0};
        const long long left = patienceMs < 0 ? -1 : deadline - monotonicMs();
        if (patienceMs >= 0 && left <= 0) break;
        if (poll(&out, 1, static_cast<int>(left)) == 0) break;
    }
    if (own >= 0) close(own);
}

} // namespace velmor::platform
