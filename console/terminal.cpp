// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/terminal.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "console/terminal_output.h"
#include "console/terminal_signals.h"
#include "console/terminal_tables.h"
#include "platform/cp437.h"
#include "platform/environment.h"
#include "platform/termination.h"

// Last, and without macros, so that curses' erase(), clear() and move() leave the library alone.
#define NCURSES_NOMACROS 1
#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

namespace velmor::console {
using namespace velmor::platform;

namespace {

// Ctrl+L: a terminal another program wrote over is drawn whole again.
constexpr unsigned char keyCtrlL = 12;

// Curses only decodes keys here: its screen writes to /dev/null, so that nothing it does reaches
// the terminal; the terminal's modes and every byte drawn are Velmor's own.
struct Terminal {
    bool started = false;                  // the terminal is Velmor's
    SCREEN* keyScreen = nullptr;           // curses, for wgetch
    std::FILE* nowhere = nullptr;          // where curses' own output goes
    termios saved{};                       // the settings found at start
    ColourMode colours = ColourMode::none; // how cells are coloured
    KeyCodeMap keyCodes;                   // curses key codes and their PC keys
    std::deque<InputEvent> pending;        // decoded, not yet handed out
    bool utf8 = false;                     // typed characters come as UTF-8
    std::vector<RawInput> unfinished;      // a character the last read ended inside
    Screen wanted;                         // the model last handed to showScreen
    bool haveWanted = false;               // showScreen was called
    bool wantCursor = false;               // the cursor should show
    bool wantInsert = false;               // ... as a block
    bool wantParked = false;               // a hidden cursor stands at the model's cursor
    bool tooSmall = false;                 // the size notice is up
    int rows = screenRows;                 // the terminal's size
    int columns = screenColumns;
    long long lastInterruptLook = -1000; // ms, when interruptTyped last read the keys
    long long lastShown = -1000;         // ms, when showScreen last drew
};

Terminal terminal;

// Long work shows its progress this often, at least.
constexpr long long busyFrameMs = 100;

// The coarse clock costs no system call, so long work may read it as often as it likes.
long long coarseMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The bytes each code page 437 byte is drawn as. A glyph the locale cannot show in one cell
// (every one outside ASCII in the C locale) is drawn as its ASCII look-alike.
std::array<std::string, 256> prepareGlyphs() {
    const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::array<std::string, 256> glyphs;
    for (int byte = 0; byte < 256; ++byte) {
        const auto glyph = static_cast<wchar_t>(glyphForByte(static_cast<unsigned char>(byte)));
        char bytes[MB_LEN_MAX];
        std::mbstate_t state{};
        std::size_t length = static_cast<std::size_t>(-1);
        if (wcwidth(glyph) == 1) length = std::wcrtomb(bytes, glyph, &state);
        // In an 8-bit character set, bytes 0x80-0x9F are C1 controls to the terminal.
        const bool control = !utf8 && length == 1 && static_cast<unsigned char>(bytes[0]) >= 0x80 &&
                             static_cast<unsigned char>(bytes[0]) <= 0x9F;
        if (length == static_cast<std::size_t>(-1) || (!utf8 && length != 1) || control) {
            bytes[0] = asciiForByte(static_cast<unsigned char>(byte));
            length = 1;
        }
        glyphs[static_cast<std::size_t>(byte)] = std::string(bytes, length);
    }
    return glyphs;
}

void addKeyCode(int code, Key key) {
    for (const auto& entry : terminal.keyCodes)
        if (entry.first == code) return; // terminfo's own meaning comes first
    terminal.keyCodes.emplace_back(code, key);
}

// The codes come from this terminal's terminfo; sequences it lacks get codes of their own.
void prepareKeys() {
    for (const CapabilityKey& entry : capabilityKeys()) {
        const char* sequence = terminfoString(entry.capability.c_str());
        if (sequence == nullptr) continue;
        const int code = key_defined(sequence);
        if (code > 0) addKeyCode(code, entry.key);
    }
    int freeCode = 0x1000;
    for (const SequenceKey& entry : commonKeySequences()) {
        const int code = key_defined(entry.bytes.c_str());
        if (code > 0) {
            addKeyCode(code, entry.key);
            continue;
        }
        if (code < 0) continue; // clashes with a key the terminal has
        while (has_key(freeCode))
            ++freeCode;
        if (define_key(entry.bytes.c_str(), freeCode) == OK) addKeyCode(freeCode++, entry.key);
    }
}

ColourMode terminalColours() {
    return colourModeFor(has_colors(), tigetnum("colors"), tigetnum("pairs"));
}

// Below 80 x 25 the notice stands in for the screen; once there is room again, everything is
// drawn from the kept model.
void applyTerminalSize() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        terminal.rows = size.ws_row;
        terminal.columns = size.ws_col;
    }
    // A crash, too, leaves the shell's prompt below the last screen; the row depends on the size.
    prepareCrashReset(leavingSequence(terminal.rows), terminal.saved);
    setTerminalSize(terminal.rows, terminal.columns);
    terminal.tooSmall = terminal.rows < screenRows || terminal.columns < screenColumns;
    if (terminal.tooSmall) {
        drawSizeNotice(terminal.rows, terminal.columns);
        return;
    }
    forgetTerminalContents();
    if (terminal.haveWanted)
        drawTerminalScreen(terminal.wanted, terminal.wantCursor, terminal.wantInsert,
                           terminal.wantParked);
}

// Everything curses has already read, decoded in one go so that escape sequences stay whole.
// Curses hands out bytes: the characters are made here, so that a byte that makes none is
// dropped alone instead of taking the keys after it along.
void readAvailableInput() {
    std::vector<RawInput> batch;
    for (;;) {
        const int result = wgetch(stdscr);
        if (result == ERR) break;
        if (result == KEY_RESIZE) {
            requestResize();
            continue;
        }
        batch.push_back(RawInput{result > 0xFF, result});
    }
    if (batch.empty()) return;
    int undecodable = 0, dropped = 0;
    const std::vector<RawInput> characters =
        charactersOfBytes(batch, terminal.utf8, terminal.unfinished, undecodable);
    for (const Key& key : decodeInput(characters, terminal.keyCodes, dropped))
        terminal.pending.push_back(pressed(key));
    for (int i = 0; i < undecodable + dropped; ++i)
        soundTerminalBell();
}

// Blocks until the keyboard or a signal has something.
void waitForActivity() {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signalWakeDescriptor(), POLLIN, 0}};
    if (poll(fds, 2, -1) <= 0) return;
    // A terminal that went away reads as empty for ever: end as on SIGHUP.
    if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) recordTerminationSignal(SIGHUP);
}

// Keys arrive one by one, unechoed, with Ctrl+C, Ctrl+S, Ctrl+Z as keys (raw, as curses' raw()
// and noecho() would set them), and Enter stays CR.
termios keyModes(const termios& found) {
    termios modes = found;
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ISIG | IEXTEN | ECHO | ECHONL);
    modes.c_iflag &= ~static_cast<tcflag_t>(IXON | BRKINT | PARMRK | ICRNL | INLCR);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    return modes;
}

void takeTerminal() {
    const termios modes = keyModes(terminal.saved);
    tcsetattr(STDIN_FILENO, TCSADRAIN, &modes);
}

// The prompt goes below the last screen and the terminal is as it was found.
void giveTerminalBack() {
    leaveTerminalScreen(terminal.rows);
    // Draining would wait for ever behind a terminal that does not read.
    const bool ending = recordedTerminationSignal() != 0 || interruptRecorded();
    tcsetattr(STDIN_FILENO, ending ? TCSANOW : TCSADRAIN, &terminal.saved);
}

// After a stop the shell has had the terminal in its own modes and written over the screen.
void resumeTerminal() {
    takeTerminal();
    enterTerminalScreen();
    applyTerminalSize();
}

// Job control: the shell gets the terminal as it was found; on return everything is drawn again.
void suspendTerminal() {
    giveTerminalBack();
    stopForJobControl();
    resumeTerminal();
}

void serveJobControlRequests() {
    if (takeSuspendRequest()) suspendTerminal();
    if (takeContinueRequest()) resumeTerminal();
}

bool takeEvent(InputEvent& event, bool mayBlock) {
    if (!terminal.started) return false;
    for (;;) {
        drainSignalWakes();
        if (const int sig = recordedTerminationSignal()) {
            // Stays recorded: every later wait ends the same way.
            event = InputEvent{InputKind::signal, Key{}, sig};
            return true;
        }
        if (interruptRecorded()) {
            forgetInterrupt();
            event = InputEvent{InputKind::ctrlBreak, Key{}, 0};
            return true;
        }
        serveJobControlRequests();
        if (takeResizeRequest()) applyTerminalSize();
        if (terminal.pending.empty()) readAvailableInput();
        if (!terminal.pending.empty()) {
            event = terminal.pending.front();
            terminal.pending.pop_front();
            if (event.kind == InputKind::key && event.key.ch == keyCtrlL) {
                applyTerminalSize(); // everything drawn again, as after a resize
                continue;
            }
            // Nothing goes into a field unseen; Ctrl+C still ends the run.
            if (terminal.tooSmall && event.kind == InputKind::key && event.key.ch != keyCtrlC.ch) {
                soundTerminalBell();
                continue;
            }
            return true;
        }
        if (resizePending()) continue;
        if (!mayBlock) return false;
        waitForActivity();
    }
}

std::string quotedTermName() {
    const char* name = std::getenv("TERM");
    return std::string("\"") + (name ? name : "") + "\"";
}

const char* const tooFewDescriptors =
    "velmor: too few file descriptors to start (raise \"ulimit -n\")";

bool outOfDescriptors(int error) {
    return error == EMFILE || error == ENFILE;
}

// Why curses could not start, as the operator can act on it.
std::string keyReaderProblem() {
    // Loading the terminfo entry needs a file descriptor: with too few it looks like an unknown
    // terminal otherwise.
    const int probe = dup(STDIN_FILENO);
    if (probe < 0 && outOfDescriptors(errno)) return tooFewDescriptors;
    if (probe >= 0) close(probe);
    const char* name = std::getenv("TERM");
    if (name == nullptr || *name == '\0') return "velmor: TERM is not set";
    return "velmor: the terminal " + quotedTermName() + " is not in the terminfo database";
}

// Curses on standard input, for its key decoding only.
bool startKeyReader(std::string& problem) {
    terminal.nowhere = std::fopen("/dev/null", "w");
    if (terminal.nowhere == nullptr) {
        problem = outOfDescriptors(errno) ? tooFewDescriptors : keyReaderProblem();
        return false;
    }
    terminal.keyScreen = newterm(nullptr, terminal.nowhere, stdin);
    if (terminal.keyScreen == nullptr) {
        problem = keyReaderProblem();
        return false;
    }
    set_term(terminal.keyScreen);
    if (terminfoString("cup") == nullptr) { // a form needs cursor addressing
        problem = "velmor: the terminal " + quotedTermName() + " cannot place the cursor";
        return false;
    }
    noecho(); // curses' echo would draw, if only into /dev/null
    nonl();   // Enter stays CR
    keypad(stdscr, TRUE);
    set_escdelay(25);
    meta(stdscr, TRUE);
    nodelay(stdscr, TRUE); // the waiting is done in poll
    return true;
}

void stopKeyReader() {
    if (terminal.keyScreen != nullptr) {
        endwin();
        delscreen(terminal.keyScreen);
        terminal.keyScreen = nullptr;
    }
    if (terminal.nowhere != nullptr) std::fclose(terminal.nowhere);
    terminal.nowhere = nullptr;
}

// Undoes whatever of startTerminal has been done, in reverse order.
void unwindStart() {
    stopKeyReader();
    restoreTerminalSignals();
    terminal.started = false;
}

} // namespace

bool startTerminal(std::string& problem) {
    if (terminal.started) return true;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        problem = "velmor: standard input and output must be a terminal";
        return false;
    }
    takeLocale();
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) != 0) {
        problem = std::string("velmor: cannot read the terminal settings: ") + std::strerror(errno);
        return false;
    }
    terminal = Terminal{};
    terminal.saved = saved;
    // Before curses starts, so that it leaves these signals to us.
    if (!installTerminalSignals()) {
        problem = outOfDescriptors(errno)
                      ? tooFewDescriptors
                      : std::string("velmor: cannot start the terminal: ") + std::strerror(errno);
        unwindStart();
        return false;
    }
    if (!startKeyReader(problem)) {
        unwindStart();
        return false;
    }
    terminal.colours = terminalColours();
    terminal.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    prepareKeys();
    prepareTerminalOutput(terminal.colours, prepareGlyphs());
    openTerminalWriter();
    terminal.started = true;
    takeTerminal();
    enterTerminalScreen();
    applyTerminalSize(); // prepares the crash reset for this size
    return true;
}

void showScreen(const Screen& screen, bool cursorVisible, bool insertMode, bool parkAtCursor) {
    terminal.wanted = screen;
    terminal.haveWanted = true;
    terminal.wantCursor = cursorVisible;
    terminal.wantInsert = insertMode;
    terminal.wantParked = parkAtCursor;
    if (!terminal.started) return;
    terminal.lastShown = coarseMs();
    if (takeResizeRequest())
        applyTerminalSize(); // draws everything
    else if (!terminal.tooSmall)
        drawTerminalScreen(screen, cursorVisible, insertMode, parkAtCursor);
}

InputEvent waitTerminalInput() {
    InputEvent event;
    if (!takeEvent(event, true)) event.kind = InputKind::ctrlBreak; // no terminal to wait on
    return event;
}

bool terminalInputWaiting() {
    if (!terminal.started) return false;
    if (!terminal.pending.empty()) return true;
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    return poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0;
}

bool pollTerminalInput(InputEvent& event) {
    return takeEvent(event, false);
}

bool interruptTyped() {
    if (!terminal.started) return false;
    // The terminal is asked at most every 10 ms.
    const long long ms = coarseMs();
    if (ms - terminal.lastInterruptLook < 10) return false;
    terminal.lastInterruptLook = ms;
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    if (poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0) readAvailableInput();
    return std::any_of(terminal.pending.begin(), terminal.pending.end(), [](const InputEvent& e) {
        return e.kind == InputKind::key && e.key.ch == keyCtrlC.ch;
    });
}

void dropKeysUpToInterrupt() {
    const auto ctrlC =
        std::find_if(terminal.pending.begin(), terminal.pending.end(), [](const InputEvent& e) {
            return e.kind == InputKind::key && e.key.ch == keyCtrlC.ch;
        });
    if (ctrlC != terminal.pending.end())
        terminal.pending.erase(terminal.pending.begin(), ctrlC + 1);
}

void restartBusyFrame() {
    terminal.lastShown = coarseMs();
}

void serveJobControl(const Screen& now) {
    if (!terminal.started) return;
    const bool stop = takeSuspendRequest();
    if (!stop && !continuePending()) return;
    // What is drawn again is the screen as it is now, not the one the last key wait showed.
    terminal.wanted = now;
    terminal.haveWanted = true;
    terminal.wantCursor = terminal.wantInsert = terminal.wantParked = false;
    if (stop) suspendTerminal();
    if (takeContinueRequest()) resumeTerminal();
}

void showScreenWhileBusy(const Screen& screen) {
    if (terminal.started && coarseMs() - terminal.lastShown >= busyFrameMs)
        showScreen(screen, false, false);
}

void soundTerminalBell() {
    if (terminal.started) ringTerminalBell();
}

void stopTerminal() {
    if (!terminal.started) return;
    giveTerminalBack();
    closeTerminalWriter();
    stopKeyReader();
    restoreTerminalSignals();
    terminal.started = false;
}

} // namespace velmor::console
