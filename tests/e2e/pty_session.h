// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A program in a pseudo-terminal, its output fed into libvterm: what a terminal would show, the
// keys a terminal would send, the tty settings it leaves behind and how it ended.
#include <chrono>
#include <string>
#include <sys/types.h>
#include <termios.h>
#include <vector>
#include <vterm.h>

#include "console/screen.h"

using namespace velmor::console;

struct PtyOptions {
    std::string program;                  // path of the executable
    std::vector<std::string> args;        // after the program's name
    int rows = 25;                        // terminal height
    int cols = 80;                        // terminal width
    std::string term = "xterm-256color";  // TERM
    std::string locale = "C.UTF-8";       // LC_ALL; empty leaves it unset
    std::vector<std::string> environment; // more "NAME=value" entries
};

struct PtyCell {
    std::string glyph;    // UTF-8; an empty cell is " "
    int fg = -1;          // palette index, -1 for the default colour
    int bg = -1;          // palette index, -1 for the default colour
    bool bold = false;    // SGR 1
    bool blink = false;   // SGR 5
    bool reverse = false; // SGR 7
};

// Not copyable: libvterm keeps a pointer to it.
struct PtySession {
    pid_t pid = -1;                // the program
    int master = -1;               // our side of the pty
    int slave = -1;                // kept open, so the settings stay readable after the end
    termios initial{};             // the settings the program found
    VTerm* vt = nullptr;           // the emulated terminal
    VTermScreen* screen = nullptr; // its screen layer
    std::string output;            // every byte the program wrote
    int bells = 0;                 // BEL received
    bool cursorVisible = true;     // as the program last set it
    int cursorShape = 0;           // VTERM_PROP_CURSORSHAPE_*, 0 until the program sets one
    bool altScreen = false;        // on the alternate screen
    int titleChanges = 0;          // window or icon title set
    bool exited = false;           // reaped
    int status = 0;                // from waitpid
    std::string heldBack;          // an unfinished control sequence, fed to libvterm once whole
    std::string lastGraphic;       // the character a REP repeats
    PtyOptions options;            // as started

    PtySession() = default;
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;
    ~PtySession();
};

// Starts the program; false with a reason when the pty or the program cannot be started.
bool startSession(PtySession& s, const PtyOptions& options, std::string& problem);
// In a GoogleTest test: starts the session or fails the test with the reason.
#define START_SESSION(session, options)                                                            \
    do {                                                                                           \
        std::string problem;                                                                       \
        ASSERT_TRUE(startSession(session, options, problem)) << problem;                           \
    } while (false)
// Kills the program if it still runs and frees everything. The destructor calls it.
void endSession(PtySession& s);

// --- Talking to the program --------------------------------------------------------------------
void sendBytes(PtySession& s, const std::string& bytes);
// A key as libvterm encodes it in the terminal's current modes (application cursor keys ...).
void pressKey(PtySession& s, VTermKey key, VTermModifier mod = VTERM_MOD_NONE);
// UTF-8 text typed character by character.
void typeText(PtySession& s, const std::string& utf8);
// Changes the window size; the kernel sends SIGWINCH.
void resizeSession(PtySession& s, int rows, int cols);

// Reads what the program wrote for up to `timeout`, and reaps it once it has ended.
void pumpOutput(PtySession& s, std::chrono::milliseconds timeout);

// Reads output until `done(s)` holds or the deadline passes.
template <class Predicate>
bool waitUntil(PtySession& s, Predicate done,
               std::chrono::milliseconds deadline = std::chrono::seconds(8)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (done(s)) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        pumpOutput(s, std::chrono::milliseconds(10));
    }
}
bool waitForText(PtySession& s, const std::string& utf8,
                 std::chrono::milliseconds deadline = std::chrono::seconds(8));
// Until nothing has come for `quiet`.
bool waitForQuiet(PtySession& s, std::chrono::milliseconds quiet = std::chrono::milliseconds(80),
                  std::chrono::milliseconds deadline = std::chrono::seconds(8));
bool waitForExit(PtySession& s, std::chrono::milliseconds deadline = std::chrono::seconds(8));
// As a terminal whose reader is stopped: waits for the end without reading a byte.
bool waitForExitUnread(PtySession& s, std::chrono::milliseconds deadline);

// --- What the terminal shows (rows and columns 1-based) ------------------------------------------
PtyCell ptyCell(const PtySession& s, int row, int column);
std::string ptyRowText(const PtySession& s, int row); // the row's glyphs, trailing blanks kept
bool screenContains(const PtySession& s, const std::string& utf8);
struct PtyCursor {
    int row = 0;    // 1-based
    int column = 0; // 1-based
};
PtyCursor ptyCursor(const PtySession& s);
// What the terminal shows as a screen model, for describeRows (console/screen.h): glyphs turned
// back into code page 437 ('?' for one it lacks), colours into DOS numbers (bold with a base
// colour is the bright one, blink adds 16; unknownColour where no DOS colour fits), the cursor.
inline constexpr unsigned char unknownColour = 255;
Screen ptyScreen(const PtySession& s);

// --- After the end ----------------------------------------------------------------------------
termios ptySettings(const PtySession& s);
bool sameSettings(const termios& a, const termios& b);
// True when libvterm's cursor keys are in application mode (keypad transmit on).
bool applicationCursorKeys(PtySession& s);
// The controls in `bytes` that switch a terminal mode or reach beyond the cells: SM and RM with
// their leader, scrolling region, window operations, keypad modes, character sets, resets, OSC
// and DCS strings, C0 controls other than BS, HT, LF and CR, and C1 controls (raw or as UTF-8).
// Each as a short text ("CSI ?1049h", "ESC =", "C0 07"); motion, erasing and colours are left out.
std::vector<std::string> modeSwitches(const std::string& bytes);
// utime + stime of a running process, in clock ticks.
long cpuTicks(pid_t pid);
// How often a running process has been switched out, waiting or not: a poll loop shows here.
long contextSwitches(pid_t pid);
// The state letter of a process as /proc shows it: 'S' asleep, 'R' running ...; 0 when gone.
char processState(pid_t pid);
