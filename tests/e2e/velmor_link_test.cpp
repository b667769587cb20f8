// SPDX-License-Identifier: GPL-3.0-or-later
// The real program behind a terminal that stops reading for a while (a frozen ssh session, a
// serial line held by flow control), with its tty blocking or set non-blocking by another
// program: nothing drawn meanwhile is lost, and a termination signal still ends the run.
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

#include "pty_session.h"
#include "velmor_session.h"

using namespace velmor::console;

using namespace std::chrono_literals;

namespace {

void setNonBlocking(PtySession& s, bool nonBlocking) {
    const int flags = fcntl(s.slave, F_GETFL);
    fcntl(s.slave, F_SETFL, nonBlocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

// Resizes and keys while nothing is read: far more screens than the pty holds. `typed` goes in
// a key at a time between them, its last key after the last resize.
void floodWhileFrozen(PtySession& s, const std::string& typed) {
    const int resizes = 60;
    for (int i = 0; i < resizes; ++i) {
        resizeSession(s, i % 2 == 0 ? 30 : 25, i % 2 == 0 ? 100 : 80);
        const std::size_t key = static_cast<std::size_t>(i) * typed.size() / resizes;
        if (i % (resizes / static_cast<int>(typed.size())) == 0 && key + 1 < typed.size())
            sendBytes(s, typed.substr(key, 1));
        usleep(10000);
    }
    sendBytes(s, typed.substr(typed.size() - 1));
    usleep(50000);
}

std::string shownRows(const PtySession& s) {
    return describeRows(ptyScreen(s), 1, 25);
}

// Every file the run has written its script into ends in a whole line.
void expectScriptsWholeLined(const ScratchDrive& drive) {
    int scripts = 0;
    for (const auto& entry : std::filesystem::directory_iterator(drive.root / "SP")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("Velmor.", 0) != 0 || name == "VELMOR.INI") continue;
        ++scripts;
        const std::string written = drive.read("SP/" + name);
        ASSERT_GE(written.size(), 2u) << name;
        EXPECT_EQ(written.substr(written.size() - 2), "\r\n") << name << " ends in a whole line";
    }
    EXPECT_GE(scripts, 1);
}

} // namespace

TEST(VelmorFrozenLink, AfterTheReaderResumesTheScreenIsAsAFullRedrawDrawsIt) {
    for (const bool nonBlocking : {false, true}) {
        SCOPED_TRACE(nonBlocking ? "non-blocking tty" : "blocking tty");
        ScratchDrive drive;
        PtySession s;
        START_SESSION(s, velmorOn(drive));
        ASSERT_TRUE(waitForField(s, 4, 28));
        setNonBlocking(s, nonBlocking);
        floodWhileFrozen(s, "Q0BOX");
        ASSERT_TRUE(waitForQuiet(s, 300ms));
        EXPECT_EQ(cellsText(s, 4, 23, 32), "Box: Q0BOX");
        const std::string resumed = shownRows(s);
        resizeSession(s, 26, 81); // every resize draws the whole screen
        ASSERT_TRUE(waitForQuiet(s));
        resizeSession(s, 25, 80);
        ASSERT_TRUE(waitForQuiet(s));
        EXPECT_EQ(resumed, shownRows(s));
        EXPECT_FALSE(s.exited);
    }
}

TEST(VelmorFrozenLink, ATerminationSignalEndsTheRunWhileOutputWaits) {
    struct Case {
        int signal;
        bool nonBlocking;
        int status;
    };
    for (const Case& c : {Case{SIGTERM, false, 143}, Case{SIGTERM, true, 143},
                          Case{SIGINT, false, 130}}) { // SIGINT is Ctrl+Break
        SCOPED_TRACE(std::to_string(c.signal) + (c.nonBlocking ? " non-blocking" : " blocking"));
        ScratchDrive drive;
        PtySession s;
        START_SESSION(s, velmorOn(drive));
        ASSERT_TRUE(waitForText(s, "Datenübertragung zu Box: _"));
        answer(s, "Q0BOX", "Box: Q0BOX");
        answer(s, "", "Call: _");
        answer(s, "", "C:\\UPLOAD\\"); // the script is open from here on
        ASSERT_TRUE(waitForQuiet(s));
        setNonBlocking(s, c.nonBlocking);
        floodWhileFrozen(s, "INFO");
        const auto sent = std::chrono::steady_clock::now();
        kill(s.pid, c.signal);
        ASSERT_TRUE(waitForExitUnread(s, 5s)) << "still waiting for the terminal";
        EXPECT_LT(std::chrono::steady_clock::now() - sent, 3s);
        EXPECT_EQ(exitCode(s), c.status);
        EXPECT_TRUE(sameSettings(ptySettings(s), s.initial)) << "tty settings changed";
        expectScriptsWholeLined(drive);
    }
}
