// SPDX-License-Identifier: GPL-3.0-or-later
// The real program while it is busy writing a long series: a typed Ctrl+C stops it as Ctrl+Break
// stops a DOS program, a file-size limit is an error of the write; and start-up failures name
// their real cause.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pty_session.h"
#include "velmor_session.h"

using namespace velmor::console;

using namespace std::chrono_literals;

namespace {

// Answers up to the longest series a run writes, into `script` where given (see DrainedScript).
// The file size limit keeps a program that fails to stop from filling the disk of the machine
// under test.
void startLongSeries(PtySession& s, const ScratchDrive& drive, DrainedScript* script,
                     rlim_t fileSizeMax = 256 << 20) {
    PtyOptions options = velmorOn(drive);
    if (script) {
        ASSERT_NO_FATAL_FAILURE(startDrainedScript(*script, drive));
        options.args = {"series.do"};
    } else {
        writeLongSeriesList(drive);
    }
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit limit = previous;
    limit.rlim_cur = std::min(fileSizeMax, previous.rlim_max);
    setrlimit(RLIMIT_FSIZE, &limit); // inherited by the program, put back at once
    std::string problem;
    const bool started = startSession(s, options, problem);
    setrlimit(RLIMIT_FSIZE, &previous);
    ASSERT_TRUE(started) << problem;
    ASSERT_TRUE(waitForText(s, "Datenübertragung zu Box: _"));
    answer(s, "Q0BOX", "Box: Q0BOX");
    answer(s, "", "Call: _");
    answer(s, "", "C:\\UPLOAD\\");
    answer(s, longSeriesList, "100 Empfänger");
    answer(s, "", "Q0BOX : _");
    answer(s, "TOOL.B01", ": TOOL.B01");
    typeText(s, "255");
    pressKey(s, VTERM_KEY_ENTER);
}

void expectWholeLines(const std::string& written) {
    ASSERT_GE(written.size(), 2u);
    EXPECT_EQ(written.substr(written.size() - 2), "\r\n") << "the script ends in a whole line";
}

} // namespace

TEST(VelmorBusy, CtrlCWhileWritingEndsTheRunWithinASecond) {
    ScratchDrive drive;
    PtySession s;
    DrainedScript script;
    ASSERT_NO_FATAL_FAILURE(startLongSeries(s, drive, &script));
    ASSERT_TRUE(receivesPast(script, 200000)) << "the series is not being written";
    const auto typed = std::chrono::steady_clock::now();
    sendBytes(s, "\x03");
    ASSERT_TRUE(waitForExit(s, 1s)) << "still writing a second after Ctrl+C";
    EXPECT_LT(std::chrono::steady_clock::now() - typed, 1s);
    EXPECT_EQ(exitCode(s), 130);
    expectTerminalRestored(s);
    stopDrainedScript(script);
    expectWholeLines(script.bytes);
    EXPECT_FALSE(script.bytes.ends_with("!!*D\r\n")) << "the script was finished";
}

TEST(VelmorBusy, TerminationSignalStopsALongSeries) {
    ScratchDrive drive;
    PtySession s;
    DrainedScript script;
    ASSERT_NO_FATAL_FAILURE(startLongSeries(s, drive, &script));
    ASSERT_TRUE(receivesPast(script, 200000)) << "the series is not being written";
    kill(s.pid, SIGTERM);
    ASSERT_TRUE(waitForExit(s));
    EXPECT_EQ(exitCode(s), 128 + SIGTERM);
    expectTerminalRestored(s);
    stopDrainedScript(script);
    EXPECT_GT(script.bytes.size(), 100000u);
    EXPECT_FALSE(script.bytes.ends_with("!!*D\r\n")) << "the script was finished";
}

// The form follows the writing of a long series, not only the key waits: its title and kind
// within some 100 ms, while the writer waits for its slow reader.
TEST(VelmorBusy, TheFormFollowsALongSeriesAsItIsWritten) {
    ScratchDrive drive;
    PtySession s;
    DrainedScript script;
    ASSERT_NO_FATAL_FAILURE(startLongSeries(s, drive, &script));
    const auto typed = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitForText(s, "Titel (7+/BS automa.)  : TOOL.B01/ 255", 2s));
    EXPECT_LT(std::chrono::steady_clock::now() - typed, 1s);
    EXPECT_EQ(cellsText(s, 16, 28, 29), "B ");
    EXPECT_LT(script.received, 2000000u) << "the series ended";
    EXPECT_FALSE(s.exited);
    EXPECT_FALSE(screenContains(s, "Fehler"));
    sendBytes(s, "\x03");
    ASSERT_TRUE(waitForExit(s));
    EXPECT_EQ(exitCode(s), 130);
    expectTerminalRestored(s);
    stopDrainedScript(script);
}

// A 7PLUS file of 150 MB of empty lines takes the header search a second or two: a typed Ctrl+C
// ends it at once, as Ctrl+Break stops a DOS program, instead of the error 62 at its end.
TEST(VelmorBusy, CtrlCDuringALongReadEndsTheRun) {
    ScratchDrive drive;
    drive.write("UPLOAD/big.p01", std::string(150u << 20, '\n'));
    PtySession s;
    START_SESSION(s, velmorOn(drive));
    ASSERT_NO_FATAL_FAILURE(answerUpToTheFileName(s));
    typeText(s, "BIG.P01");
    pressKey(s, VTERM_KEY_ENTER);
    usleep(200000); // the search is under way
    const auto typed = std::chrono::steady_clock::now();
    sendBytes(s, "\x03");
    ASSERT_TRUE(waitForExit(s, 1s)) << "still reading a second after Ctrl+C";
    EXPECT_LT(std::chrono::steady_clock::now() - typed, 1s);
    EXPECT_EQ(exitCode(s), 130);
    expectTerminalRestored(s);
}

// After "N" the exit screen looks every file up, in a folder of 50,000 files. A termination
// signal or Ctrl+C then ends the check within 0.1 s, and only the check: the script is complete,
// and the screen says how to check it again. (The folder is read once: the check may be done
// before the signal, and its rows then say what it found.)
TEST(VelmorBusy, SignalWhileTheCheckLooksFilesUp) {
    for (const bool ctrlC : {false, true}) {
        SCOPED_TRACE(ctrlC ? "Ctrl+C" : "SIGTERM");
        ScratchDrive drive;
        for (int i = 0; i < 50000; ++i)
            close(open((drive.root / "UPLOAD" / ("f" + std::to_string(i))).c_str(),
                       O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        drive.write("UPLOAD/tool.b01", "part one");
        PtySession s;
        START_SESSION(s, velmorOn(drive));
        ASSERT_NO_FATAL_FAILURE(answerUpToTheFileName(s));
        answer(s, "TOOL.B01", ": TOOL.B01");
        answer(s, "255", ": 25 "); // the field's two cells
        typeText(s, "N");
        pressKey(s, VTERM_KEY_ENTER);
        ASSERT_TRUE(waitForText(s, "Velmor.DO: ")) << "the exit screen";
        const auto sent = std::chrono::steady_clock::now();
        if (ctrlC)
            sendBytes(s, "\x03");
        else
            kill(s.pid, SIGTERM);
        ASSERT_TRUE(waitForExit(s, 1s)) << "still looking files up a second after the stop";
        EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);
        EXPECT_EQ(exitCode(s), 3) << "the script is complete, the check was stopped or found";
        if (cellsText(s, 15, 5, 46) == "Die Pr\u00fcfung der Dateien wurde abgebrochen.")
            EXPECT_EQ(cellsText(s, 16, 5, 39), "Alle Probleme zeigt: velmor --check");
        else
            EXPECT_EQ(cellsText(s, 15, 5, 14), "254 Probleme");
        const std::string script = drive.read("SP/Velmor.DO");
        EXPECT_TRUE(script.ends_with("!!SC:\\UPLOAD\\TOOL.BFF\r\n!!1>\r\nB\r\n!!*D\r\n"))
            << "the trailer is there";
        expectTerminalRestored(s);
    }
}

// SIGXFSZ would kill the run with half a line in the script and the terminal raw.
TEST(VelmorBusy, AFileSizeLimitIsAWriteError) {
    ScratchDrive drive;
    PtySession s;
    ASSERT_NO_FATAL_FAILURE(startLongSeries(s, drive, nullptr, 300000));
    ASSERT_TRUE(waitForText(s, "Fehler  61")) << "no error report";
    sendBytes(s, "\r");
    ASSERT_TRUE(waitForExit(s));
    EXPECT_EQ(exitCode(s), 1) << "status " << s.status;
    expectTerminalRestored(s);
}

namespace {

// The program started with `limit` file descriptors and an unknown or usable TERM: its exit
// status and what it printed on standard error.
struct StartFailure {
    int status = -1;
    std::string complaint;
};

StartFailure startWith(rlim_t descriptors, const std::string& term) {
    PtyOptions options;
    options.term = term;
    int err[2];
    if (pipe(err) != 0) return {};
    rlimit previous{};
    getrlimit(RLIMIT_NOFILE, &previous);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(err[1], STDERR_FILENO);
        close(err[0]);
        close(err[1]);
        close_range(3, ~0U, 0); // only 0-2 stay open, as in a shell
        rlimit limit = previous;
        limit.rlim_cur = descriptors;
        setrlimit(RLIMIT_NOFILE, &limit);
        const std::string variable = "TERM=" + term;
        char* const argv[] = {const_cast<char*>(VELMOR_BINARY_PATH), nullptr};
        // A failed newterm leaves ncurses' pre-screen allocated; the program ends at once.
        char* const envp[] = {const_cast<char*>(variable.c_str()),
                              const_cast<char*>("LC_ALL=C.UTF-8"),
                              const_cast<char*>("ASAN_OPTIONS=detect_leaks=0"), nullptr};
        execve(argv[0], argv, envp);
        _exit(127);
    }
    close(err[1]);
    StartFailure result;
    char buffer[512];
    for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;)
        result.complaint.append(buffer, static_cast<std::size_t>(n));
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace

// Run from a test whose standard input and output are whatever ctest gives: only where both are
// a terminal does the program get as far as the descriptor check, so the cases run in a pty.
TEST(VelmorStartFailure, NamesTheRealCause) {
    struct Case {
        const char* what;
        rlim_t descriptors; // RLIMIT_NOFILE
        const char* term;
        const char* complaint;
    };
    const Case cases[] = {
        {"ulimit -n 5", 5, "xterm-256color",
         "velmor: too few file descriptors to start (raise \"ulimit -n\")\n"},
        {"unknown TERM", 64, "no-such-terminal",
         "velmor: the terminal \"no-such-terminal\" is not in the terminfo database\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int master = -1, slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        const int saved[2] = {dup(STDIN_FILENO), dup(STDOUT_FILENO)};
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        const StartFailure result = startWith(c.descriptors, c.term);
        dup2(saved[0], STDIN_FILENO);
        dup2(saved[1], STDOUT_FILENO);
        for (const int fd : {saved[0], saved[1], master, slave})
            close(fd);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.complaint, c.complaint);
    }
}

// The first form goes straight onto the normal screen: no alternate screen entered and left, the
// cursor hidden once, keypad transmit mode set once, and one clear before the cells.
TEST(VelmorFirstScreen, OneClearOnTheNormalScreen) {
    ScratchDrive drive;
    PtySession s;
    START_SESSION(s, velmorOn(drive));
    ASSERT_TRUE(waitForText(s, "Datenübertragung zu Box: _"));
    ASSERT_TRUE(waitForField(s, 4, 28));
    std::string switches;
    for (const std::string& entry : modeSwitches(s.output))
        switches += entry + "\n";
    EXPECT_EQ(switches, "CSI ?1h\nESC =\nCSI ?25l\nESC (B\nCSI ?12l\nCSI ?25h\nCSI 4 q\n");
    std::size_t clears = 0;
    for (std::size_t at = s.output.find("\x1b[2J"); at != std::string::npos;
         at = s.output.find("\x1b[2J", at + 1))
        ++clears;
    EXPECT_EQ(clears, 1u);
}
