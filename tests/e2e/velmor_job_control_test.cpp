// SPDX-License-Identifier: GPL-3.0-or-later
// The real program as a job of an interactive shell in the terminal: stopped from outside and
// brought back with fg, it takes its terminal modes again and draws the whole form; stopped
// while it writes a long series, it gives the terminal back first.
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include "pty_session.h"
#include "velmor_session.h"

using namespace velmor::console;

using namespace std::chrono_literals;

namespace {

// The shell's child: Velmor, once the shell has started it.
pid_t childOf(pid_t parent) {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return -1;
    pid_t found = -1;
    while (const dirent* entry = readdir(proc)) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string pid, name, state;
        pid_t ppid = 0;
        if (stat >> pid >> name >> state >> ppid && ppid == parent) found = std::stoi(pid);
    }
    closedir(proc);
    return found;
}

// Velmor under an interactive bash, with job control: the shell stays to take the terminal back,
// and its line editor puts the terminal in modes of its own.
void startUnderShell(PtySession& s, const ScratchDrive& drive, pid_t& velmor,
                     const std::string& arguments = "") {
    PtyOptions options = velmorOn(drive);
    const std::string command = options.program + arguments;
    options.program = "/bin/bash";
    options.args = {"--norc", "--noprofile", "-i"};
    options.environment.push_back("PS1=$ ");
    START_SESSION(s, options);
    ASSERT_TRUE(waitForText(s, "$ "));
    sendBytes(s, command + "\r");
    ASSERT_TRUE(waitForField(s, 4, 28));
    velmor = childOf(s.pid);
    ASSERT_GT(velmor, 0);
}

bool stopsWithin(pid_t pid, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (processState(pid) != 'T' && std::chrono::steady_clock::now() < end)
        usleep(2000);
    return processState(pid) == 'T';
}

std::string formRows(const PtySession& s) {
    return describeRows(ptyScreen(s), 1, 25);
}

} // namespace

TEST(VelmorJobControl, AfterAStopAndFgTheFormIsWholeAndTakesKeys) {
    ScratchDrive drive;
    PtySession s;
    pid_t velmor = -1;
    ASSERT_NO_FATAL_FAILURE(startUnderShell(s, drive, velmor));
    const std::string form = formRows(s);
    kill(velmor, SIGSTOP); // cannot be caught: the shell finds the terminal as Velmor left it
    ASSERT_TRUE(waitForText(s, "$ ")) << "the shell did not take the terminal";
    ASSERT_TRUE(waitForQuiet(s));
    sendBytes(s, "fg\r");
    ASSERT_TRUE(waitForField(s, 4, 28));
    EXPECT_EQ(formRows(s), form);
    typeText(s, "Q0BOX");
    ASSERT_TRUE(waitForText(s, "Box: Q0BOX"));
    EXPECT_TRUE(s.cursorVisible);
    pressKey(s, VTERM_KEY_ENTER); // Enter arrives as CR: the next field
    EXPECT_TRUE(waitForField(s, 4, 64));
}

// A stop asked for while a long series is written: the writer acts on it at its next
// termination check, with the terminal given back first, and goes on after fg.
TEST(VelmorJobControl, AStopWhileTheSeriesIsWrittenGivesTheTerminalBackFirst) {
    ScratchDrive drive;
    PtySession s;
    pid_t velmor = -1;
    DrainedScript script;
    ASSERT_NO_FATAL_FAILURE(startDrainedScript(script, drive));
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit limit = previous;
    limit.rlim_cur = std::min<rlim_t>(256 << 20, previous.rlim_max); // should it never stop
    setrlimit(RLIMIT_FSIZE, &limit);
    startUnderShell(s, drive, velmor, " series.do");
    setrlimit(RLIMIT_FSIZE, &previous);
    ASSERT_GT(velmor, 0);
    answer(s, "Q0BOX", "Box: Q0BOX");
    answer(s, "", "Call: _");
    answer(s, "", "C:\\UPLOAD\\");
    answer(s, longSeriesList, "100 Empfänger");
    answer(s, "", "Q0BOX : _");
    answer(s, "TOOL.B01", ": TOOL.B01");
    typeText(s, "255");
    pressKey(s, VTERM_KEY_ENTER);
    ASSERT_TRUE(receivesPast(script, 200000)) << "the series is not being written";

    kill(velmor, SIGTSTP);
    ASSERT_TRUE(stopsWithin(velmor, 1s)) << "the writer did not stop";
    ASSERT_TRUE(waitForText(s, "$ ")) << "the shell did not take the terminal";
    EXPECT_TRUE(s.cursorVisible) << "stopped without giving the terminal back";
    const std::size_t before = s.output.size();
    sendBytes(s, "fg\r");
    EXPECT_TRUE(waitUntil(s, [before](const PtySession& session) {
        return session.output.find("Anzahl Dateien bei BS", before) != std::string::npos;
    })) << "the form was not drawn again";
    // As it is now: with the title the writer put on it, not as the last key wait showed it.
    EXPECT_LT(s.output.find("TOOL.B01/ 255", before),
              s.output.find("Anzahl Dateien bei BS", before));
    EXPECT_TRUE(waitForField(s, 20, 28)) << "the series did not go on to its end";
    kill(velmor, SIGTERM);
    ASSERT_TRUE(waitForText(s, "$ "));
    sendBytes(s, "echo status=$?\r");
    EXPECT_TRUE(waitForText(s, "status=143"));
}
