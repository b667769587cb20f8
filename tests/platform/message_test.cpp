// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/message.h"

using namespace velmor::platform;

namespace {

// Standard error as a full, non-blocking pipe that is read only after a pause: the line must
// still arrive whole when there is no patience limit, and the write must give up when there is.
std::string lineThroughAFullPipe(int patienceMs, int& status) {
    int pipeEnds[2];
    EXPECT_EQ(pipe(pipeEnds), 0);
    fcntl(pipeEnds[1], F_SETFL, fcntl(pipeEnds[1], F_GETFL) | O_NONBLOCK);
    const std::string filler(static_cast<std::size_t>(fcntl(pipeEnds[1], F_GETPIPE_SZ)), 'f');
    EXPECT_EQ(write(pipeEnds[1], filler.data(), filler.size()),
              static_cast<ssize_t>(filler.size()));
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], STDERR_FILENO);
        close(pipeEnds[0]);
        printMessageLine("velmor: error 61: disk full or file too large", patienceMs);
        _exit(0);
    }
    close(pipeEnds[1]);
    usleep(300'000);
    std::string got;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        got.append(buffer, static_cast<std::size_t>(n));
    close(pipeEnds[0]);
    waitpid(child, &status, 0);
    return got.substr(std::min(got.size(), filler.size()));
}

TEST(MessageLine, WaitsForANonBlockingStandardErrorUnlessItHasLittlePatience) {
    int status = -1;
    EXPECT_EQ(lineThroughAFullPipe(-1, status), "velmor: error 61: disk full or file too large\n");
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(lineThroughAFullPipe(50, status), "") << "waited past its patience";
    EXPECT_TRUE(WIFEXITED(status));
}

} // namespace
