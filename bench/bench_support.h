// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared by the benchmark programs: a scratch drive C: like an operator's, the session they all
// type, headless runs of it, and the pseudo-terminal.
#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

#include "console/console.h"
#include "e2e/pty_session.h"

using namespace velmor::platform;
using namespace velmor::console;

// A drive C: with SP's folder (VELMOR.INI, a list of three) and C:\UPLOAD (a text file and a
// three-part 7PLUS series), removed afterwards.
struct ScratchDrive {
    std::string root; // Linux folder of C:
    ScratchDrive();
    ~ScratchDrive();
    ScratchDrive(const ScratchDrive&) = delete;
    ScratchDrive& operator=(const ScratchDrive&) = delete;
    void write(const std::string& relative, const std::string& content) const;
};

// Points this process's drive map (C: is `root`) and SPDIR at the drive, for headless runs.
void useDrive(const std::string& root);

// Answers typed with Enter after each, as PC keys and as the bytes a terminal sends.
struct TypedSession {
    std::vector<InputEvent> keys;   // one per key wait
    std::vector<std::string> bytes; // what a terminal sends for each key
};
TypedSession typedAnswers(const std::vector<std::string>& lines);

// The session every figure uses: form, one text upload to a list of three, one 7PLUS series,
// then the end.
TypedSession standardSession();

// Whole headless run; `keys` may end early with a termination, which leaves the screen as it was
// when the next key was awaited.
struct HeadlessResult {
    int status = -1; // exit status of the run
    Screen screen;   // the screen at the end
};
HeadlessResult runHeadlessKeys(const std::vector<InputEvent>& keys);

// The screen as the key wait after the first `count` keys finds it.
Screen screenAtKeyWait(const std::vector<InputEvent>& keys, std::size_t count);

// The screen at every key wait of the session, then its last screen.
std::vector<Screen> keyWaitScreens(const std::vector<InputEvent>& keys);

// The real program in a pseudo-terminal on the drive. Exits the process when it cannot start.
void startVelmor(PtySession& s, const ScratchDrive& drive, const std::string& binary);

// The glyph rows of the pseudo-terminal and of a screen model, for telling that both show the same.
std::string ptyGlyphs(const PtySession& s);
std::string modelGlyphs(const Screen& screen);

// Time and medians.
using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point start);
double median(std::vector<double> values);

// Where the built programs are: the folder of this executable.
std::string programFolder();

// A child program's figures.
struct ChildRun {
    double seconds = 0; // wall time from fork to exit
    long peakKiB = 0;   // ru_maxrss of the child
    int status = -1;    // exit status, -1 when it did not exit
};
// Waits for `pid`, forked at `start`.
ChildRun waitForChild(pid_t pid, Clock::time_point start);
