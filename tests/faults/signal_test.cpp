// SPDX-License-Identifier: GPL-3.0-or-later
// Termination signals in the middle of a run of the real program in a pseudo-terminal: the
// script keeps every line written so far, the terminal is left as it was found, and the exit
// status tells the caller which signal it was.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

#include "e2e/pty_session.h"
#include "tempdir.h"

namespace {

TEST(SignalInTheMiddle, KeepsTheScriptAndRestoresTheTerminal) {
    const char* binary = std::getenv("VELMOR_BINARY");
    ASSERT_NE(binary, nullptr) << "VELMOR_BINARY names the program under test";
    for (const int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        TempDir drive;
        drive.write("SP/VELMOR.INI", "Q0MB;COL2;COL3;COL4;COL5;COL6\r\n");
        drive.write("SP/A.TXT", "a\r\n");
        PtyOptions options;
        options.program = binary;
        options.environment = {"VELMOR_DRIVES=C=" + drive.path, "SPDIR=C:\\SP"};
        PtySession s;
        std::string problem;
        ASSERT_TRUE(startSession(s, options, problem)) << problem;
        ASSERT_TRUE(waitForText(s, "Box: _"));
        // One whole upload, then the second one is under way when the signal comes.
        for (const char* answer : {"Q0MB", "Q0ABC", "", "INFO", "", "A.TXT", "Neues", "J", "J"}) {
            sendBytes(s, std::string(answer) + "\r");
            ASSERT_TRUE(waitForQuiet(s));
        }
        sendBytes(s, "ALL");
        ASSERT_TRUE(waitForText(s, "ALL"));
        kill(s.pid, sig);
        ASSERT_TRUE(waitForExit(s));

        ASSERT_TRUE(WIFEXITED(s.status));
        EXPECT_EQ(WEXITSTATUS(s.status), 128 + sig);
        EXPECT_EQ(drive.read("SP/Velmor.DO"),
                  "!Q0ABC\r\nQ0MB\r\nCOL2\r\n!!1COL3\r\nS INFO\r\n!!1COL4\r\nNeues\r\n!!1COL2\r\n"
                  "!!!C:\\SP\\A.TXT \\Z\\r\r\n");
        EXPECT_TRUE(sameSettings(ptySettings(s), s.initial)) << "tty settings changed";
        EXPECT_TRUE(s.cursorVisible);
        EXPECT_FALSE(s.altScreen);
        EXPECT_FALSE(applicationCursorKeys(s)) << "keypad transmit mode left on";
    }
}

} // namespace
