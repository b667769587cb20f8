// SPDX-License-Identifier: GPL-3.0-or-later
// Signals in the middle of a run of the real program in a pseudo-terminal: every signal whose
// default would end the process ends the run as SIGTERM does, the unfinished script keeps every
// line written so far beside the earlier one, which stays as it was, the terminal is left as it
// was found, and the exit status tells the caller which signal it was. A signal ignored on entry
// stays ignored.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "e2e/pty_session.h"
#include "tempdir.h"

using namespace velmor::console;

namespace {

const char* const wholeUpload =
    "!Q0ABC\r\nQ0MB\r\nCOL2\r\n!!1COL3\r\nS INFO\r\n!!1COL4\r\nNeues\r\n!!1COL2\r\n"
    "!!!C:\\SP\\A.TXT \\Z\\r\r\n";
// What an earlier run left: a script that must survive an interrupted one byte for byte.
const char* const earlierScript =
    "Q0MB\r\nCOL2\r\n!!1COL3\r\nS ALLE\r\n!!1COL4\r\nAlt\r\n!!1COL2\r\n"
    "!!!C:\\SP\\OLD.TXT \\Z\\r\r\nCOL5\r\n";

struct Signalled {
    TempDir drive;
    PtySession s;
};

// One whole upload, then the second one under way: the point where a signal comes.
void startSecondUpload(Signalled& run) {
    const char* binary = std::getenv("VELMOR_BINARY");
    ASSERT_NE(binary, nullptr) << "VELMOR_BINARY names the program under test";
    run.drive.write("SP/VELMOR.INI", "Q0MB;COL2;COL3;COL4;COL5;COL6\r\n");
    run.drive.write("SP/A.TXT", "a\r\n");
    run.drive.write("SP/Velmor.DO", earlierScript);
    PtyOptions options;
    options.program = binary;
    options.environment = {"VELMOR_DRIVES=C=" + run.drive.path, "SPDIR=C:\\SP"};
    START_SESSION(run.s, options);
    ASSERT_TRUE(waitForText(run.s, "Box: _"));
    for (const char* answer : {"Q0MB", "Q0ABC", "", "INFO", "", "A.TXT", "Neues", "J", "J"}) {
        sendBytes(run.s, std::string(answer) + "\r");
        ASSERT_TRUE(waitForQuiet(run.s));
    }
    sendBytes(run.s, "ALL");
    ASSERT_TRUE(waitForText(run.s, "ALL"));
}

void expectTerminalRestored(PtySession& s) {
    EXPECT_TRUE(sameSettings(ptySettings(s), s.initial)) << "tty settings changed";
    EXPECT_TRUE(s.cursorVisible);
    EXPECT_FALSE(s.altScreen);
    EXPECT_FALSE(applicationCursorKeys(s)) << "keypad transmit mode left on";
}

class EndingSignal : public testing::TestWithParam<int> {};

TEST_P(EndingSignal, KeepsTheScriptAndRestoresTheTerminal) {
    const int sig = GetParam();
    Signalled run;
    ASSERT_NO_FATAL_FAILURE(startSecondUpload(run));
    kill(run.s.pid, sig);
    ASSERT_TRUE(waitForExit(run.s));
    ASSERT_TRUE(WIFEXITED(run.s.status)) << "killed by signal " << WTERMSIG(run.s.status);
    EXPECT_EQ(WEXITSTATUS(run.s.status), 128 + sig);
    EXPECT_EQ(run.drive.read("SP/Velmor.DO"), earlierScript);
    EXPECT_EQ(run.drive.read("SP/Velmor.DO.$$$"), wholeUpload);
    const std::string sp = run.drive.path + "/SP/";
    EXPECT_NE(run.s.output.find("velmor: stopped by signal " + std::to_string(sig) + "; " + sp +
                                "Velmor.DO keeps its earlier content, the lines written so far "
                                "are in " +
                                sp + "Velmor.DO.$$$\r\n"),
              std::string::npos)
        << run.s.output.substr(run.s.output.size() - 300);
    expectTerminalRestored(run.s);
}

std::vector<int> endingSignals() {
    return {SIGTERM, SIGHUP, SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM,  SIGVTALRM, SIGPROF,
            SIGXCPU, SIGPWR, SIGSTKFLT, SIGTRAP, SIGSYS,  SIGRTMIN, SIGRTMAX};
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, testing::ValuesIn(endingSignals()),
                         [](const testing::TestParamInfo<int>& p) {
                             return "SIG" + std::to_string(p.param);
                         });

// What the program inherits across exec, set only around the start of the child.
// SIG_IGN survives exec: set only around the start of the child, as nohup leaves SIGHUP. (The
// harness puts SIGHUP back to its default in the child, SIGUSR1 it leaves alone.)
void startIgnoring(Signalled& run, int sig) {
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(sig, &ignore, &previous);
    startSecondUpload(run);
    sigaction(sig, &previous, nullptr);
}

// A broken pipe or a file-size limit is an error of the write that caused it, so the signals
// themselves end nothing.
TEST(IgnoredAlways, PipeAndFileSizeSignals) {
    Signalled run;
    ASSERT_NO_FATAL_FAILURE(startSecondUpload(run));
    kill(run.s.pid, SIGPIPE);
    kill(run.s.pid, SIGXFSZ);
    EXPECT_FALSE(waitForExit(run.s, std::chrono::milliseconds(500))) << "the signal ended the run";
    kill(run.s.pid, SIGTERM);
    ASSERT_TRUE(waitForExit(run.s));
    ASSERT_TRUE(WIFEXITED(run.s.status));
    EXPECT_EQ(WEXITSTATUS(run.s.status), 128 + SIGTERM);
    EXPECT_EQ(run.drive.read("SP/Velmor.DO"), earlierScript);
    EXPECT_EQ(run.drive.read("SP/Velmor.DO.$$$"), wholeUpload);
}

TEST(IgnoredOnEntry, StaysIgnored) {
    Signalled run;
    ASSERT_NO_FATAL_FAILURE(startIgnoring(run, SIGUSR1));
    kill(run.s.pid, SIGUSR1);
    EXPECT_FALSE(waitForExit(run.s, std::chrono::milliseconds(500))) << "SIGUSR1 ended the run";
    kill(run.s.pid, SIGTERM);
    ASSERT_TRUE(waitForExit(run.s));
    ASSERT_TRUE(WIFEXITED(run.s.status));
    EXPECT_EQ(WEXITSTATUS(run.s.status), 128 + SIGTERM);
    expectTerminalRestored(run.s);
}

// A script that is a FIFO whose reader stops reading: the write waits, and a signal still ends
// the run at once with its own status.
TEST(StalledScript, ASignalEndsTheRunWhileTheScriptWaitsForItsReader) {
    const char* binary = std::getenv("VELMOR_BINARY");
    ASSERT_NE(binary, nullptr) << "VELMOR_BINARY names the program under test";
    TempDir drive;
    drive.write("SP/VELMOR.INI", "Q0MB;COL2;COL3;COL4;COL5;COL6\r\n");
    std::string calls;
    for (int i = 0; i < 100; ++i)
        calls += "Q0C" + std::to_string(100 + i) + "\r\n";
    drive.write("CALLS.TXT", calls);
    const std::string fifo = drive.path + "/SP/PIPE.DO";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A reader that never reads: the script's non-blocking open finds it, its writes fill it.
    const int reader = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    PtyOptions options;
    options.program = binary;
    options.args = {"pipe.do"};
    options.environment = {"VELMOR_DRIVES=C=" + drive.path, "SPDIR=C:\\SP"};
    PtySession s;
    START_SESSION(s, options);
    ASSERT_TRUE(waitForText(s, "Box: _"));
    for (const char* answer : {"Q0MB", "Q0ABC", "", "$$C:\\CALLS.TXT", "", "PROG.B01"}) {
        sendBytes(s, std::string(answer) + "\r");
        ASSERT_TRUE(waitForQuiet(s));
    }
    sendBytes(s, "255\r"); // 2 MB of parts: the FIFO is full, then the write waits
    usleep(500'000);
    kill(s.pid, SIGTERM);
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitForExit(s, std::chrono::seconds(5))) << "still waiting for the reader";
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(2));
    ASSERT_TRUE(WIFEXITED(s.status)) << "killed by signal " << WTERMSIG(s.status);
    EXPECT_EQ(WEXITSTATUS(s.status), 128 + SIGTERM);
    expectTerminalRestored(s);
    close(reader);
}

} // namespace
