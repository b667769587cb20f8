// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/retrying.h"

using namespace velmor::platform;

namespace {

void ignoreAlarm(int) {}

// Alarms every 5 ms, caught without SA_RESTART as Velmor's handlers are: a blocked call wakes
// with EINTR.
struct Alarms {
    struct sigaction before {};
    Alarms() {
        struct sigaction action {};
        action.sa_handler = ignoreAlarm;
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, &before);
        const itimerval every{{0, 5000}, {0, 5000}};
        setitimer(ITIMER_REAL, &every, nullptr);
    }
    ~Alarms() {
        const itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &before, nullptr);
    }
};

// A pipe whose one byte comes 150 ms from now, from a child.
struct LateByte {
    int fds[2] = {-1, -1};
    pid_t child = -1;
    LateByte() {
        if (pipe(fds) != 0) return;
        child = fork();
        if (child == 0) {
            usleep(150000);
            _exit(write(fds[1], "x", 1) == 1 ? 0 : 1);
        }
    }
    ~LateByte() {
        if (child > 0) waitpid(child, nullptr, 0);
        close(fds[0]);
        close(fds[1]);
    }
};

TEST(Retrying, AReadCutShortBySignalsIsTakenAgain) {
    {
        // Without the wrapper the alarm cuts the read short: the case is real.
        LateByte late;
        ASSERT_GT(late.child, 0);
        Alarms alarms;
        char byte = 0;
        EXPECT_EQ(read(late.fds[0], &byte, 1), -1);
        EXPECT_EQ(errno, EINTR);
    }
    LateByte late;
    ASSERT_GT(late.child, 0);
    Alarms alarms;
    char byte = 0;
    EXPECT_EQ(readRetrying(late.fds[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'x');
}

} // namespace
