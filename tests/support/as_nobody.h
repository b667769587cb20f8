// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Permission bits do not stop root, and the tests often run as root: what must meet a refusal
// runs in a child process that has given root's rights up.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// What `exitAsNobody` returns when root's rights cannot be given up.
inline constexpr int cannotBecomeNobody = 100;

// Runs `action` in a child process as nobody (from root; as itself otherwise) and returns its
// exit status: the int `action` returns, `cannotBecomeNobody`, or -1 when the child did not exit.
template <typename Action> int exitAsNobody(Action&& action) {
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(cannotBecomeNobody);
        _exit(action());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}
