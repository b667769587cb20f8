// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/terminal.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "console/terminal_signals.h"
#include "console/terminal_tables.h"
#include "platform/cp437.h"
#include "platform/termination.h"

// Last, and without macros, so that curses' erase(), clear() and move() leave the library alone.
#define NCURSES_NOMACROS 1
#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

namespace {

enum class CursorShape { unknown, underline, block };

struct Terminal {
    bool started = false;                     // curses is running
    SCREEN* screen = nullptr;                 // from newterm
    termios saved{};                          // the settings found at start
    ColourMode colours = ColourMode::none;    // how cells are coloured
    std::array<wchar_t, 256> glyphs{};        // what each byte is drawn as
    KeyCodeMap keyCodes;                      // curses key codes and their PC keys
    std::deque<InputEvent> pending;           // decoded, not yet handed out
    Screen wanted;                            // the model last handed to showScreen
    bool haveWanted = false;                  // showScreen was called
    bool wantCursor = false;                  // the cursor should show
    bool wantInsert = false;                  // ... as a block
    bool wantedShown = false;                 // curses holds `wanted`: only changes need drawing
    bool cursorOn = false;                    // as curs_set last left it
    CursorShape shape = CursorShape::unknown; // as last sent
    bool tooSmall = false;                    // the size notice is up
    std::string underlineShape;               // overwrite mode; empty where the shape is fixed
    std::string blockShape;                   // insert mode
    std::string defaultShape;                 // the terminal's own shape, for the end
    long long lastInterruptLook = -1000;      // ms, when interruptTyped last read the keys
};

Terminal terminal;

void writeToTerminal(const std::string& bytes) {
    std::fflush(stdout); // whatever curses left in stdio goes first
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return; // the terminal is gone; nothing left to tell it
        done += static_cast<std::size_t>(n);
    }
}

// A terminfo string without its padding ("$<5>"), which only tputs understands; empty when the
// terminal lacks it.
std::string withoutPadding(const char* text) {
    std::string out;
    if (text == nullptr) return out; // tiparm could not expand it
    for (const char* p = text; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = std::strchr(p, '>');
            if (end != nullptr) {
                p = end;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

const char* capability(const char* name) {
    const char* text = tigetstr(name);
    return text == nullptr || text == reinterpret_cast<const char*>(-1) ? nullptr : text;
}

std::string capabilityText(const char* name) {
    const char* text = capability(name);
    return text ? withoutPadding(text) : std::string();
}

bool isLinuxConsole() {
    const char* name = termname();
    return name != nullptr && std::strncmp(name, "linux", 5) == 0;
}

void prepareCursorShapes() {
    if (const char* ss = capability("Ss")) {
        terminal.underlineShape = withoutPadding(tiparm(ss, 4));
        terminal.blockShape = withoutPadding(tiparm(ss, 2));
        terminal.defaultShape = withoutPadding(tiparm(ss, 0));
    } else if (isLinuxConsole()) {
        terminal.underlineShape = "\033[?2c";
        terminal.blockShape = "\033[?4c"; // the lower half, as under DOS
        terminal.defaultShape = "\033[?0c";
    }
}

// A glyph the locale cannot show in one cell (every one outside ASCII in the C locale) is drawn
// as its ASCII look-alike.
void prepareGlyphs() {
    const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    for (int byte = 0; byte < 256; ++byte) {
        const auto glyph = static_cast<wchar_t>(glyphForByte(static_cast<unsigned char>(byte)));
        bool shows = wcwidth(glyph) == 1;
        if (shows && !utf8) {
            char bytes[MB_LEN_MAX];
            std::mbstate_t state{};
            shows = std::wcrtomb(bytes, glyph, &state) != static_cast<std::size_t>(-1);
        }
        terminal.glyphs[static_cast<std::size_t>(byte)] =
            shows ? glyph : static_cast<wchar_t>(asciiForByte(static_cast<unsigned char>(byte)));
    }
}

void addKeyCode(int code, Key key) {
    for (const auto& entry : terminal.keyCodes)
        if (entry.first == code) return; // terminfo's own meaning comes first
    terminal.keyCodes.emplace_back(code, key);
}

// The codes come from this terminal's terminfo; sequences it lacks get codes of their own.
void prepareKeys() {
    for (const CapabilityKey& entry : capabilityKeys()) {
        const char* sequence = capability(entry.capability.c_str());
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

void prepareColours() {
    const bool colours = has_colors();
    if (colours) {
        start_color();
        use_default_colors(); // else endwin blanks the bottom row
    }
    terminal.colours = colourModeFor(colours, COLORS, COLOR_PAIRS);
    for (const ColourPair& pair : colourPairs(terminal.colours))
        init_pair(static_cast<short>(pair.pair), static_cast<short>(pair.fg),
                  static_cast<short>(pair.bg));
}

void drawCell(int row, int column, const Cell& cell) {
    const CellLook look = lookForCell(cell, terminal.colours);
    const wchar_t text[2] = {look.blank ? L' ' : terminal.glyphs[cell.ch], L'\0'};
    attr_t attributes = A_NORMAL;
    if (look.bold) attributes |= A_BOLD;
    if (look.blink) attributes |= A_BLINK;
    if (look.reverse) attributes |= A_REVERSE;
    cchar_t drawn;
    setcchar(&drawn, text, attributes, static_cast<short>(look.pair), nullptr);
    // The bottom-right cell reports ERR, yet it is drawn.
    mvwadd_wch(stdscr, row - 1, column - 1, &drawn);
}

void showCursor(bool visible, bool insertMode) {
    if (visible != terminal.cursorOn) {
        curs_set(visible ? 1 : 0);
        terminal.cursorOn = visible;
        terminal.shape = CursorShape::unknown; // the Linux console's cnorm resets the shape
    }
    if (!visible) return;
    const CursorShape shape = insertMode ? CursorShape::block : CursorShape::underline;
    if (shape == terminal.shape) return;
    writeToTerminal(insertMode ? terminal.blockShape : terminal.underlineShape);
    terminal.shape = shape;
}

// Only the cells of `next` that differ from `previous` go to curses (all of them without one);
// doupdate works out the bytes.
void drawScreen(const Screen& next, const Screen* previous) {
    for (int row = 1; row <= screenRows; ++row)
        for (int column = 1; column <= screenColumns; ++column) {
            const Cell& cell = cellAt(next, row, column);
            if (!previous || cell != cellAt(*previous, row, column)) drawCell(row, column, cell);
        }
    wmove(stdscr, std::clamp(next.row, 1, screenRows) - 1,
          std::clamp(next.column, 1, screenColumns) - 1);
    wnoutrefresh(stdscr);
    doupdate();
    showCursor(terminal.wantCursor, terminal.wantInsert);
}

void showSizeNotice() {
    werase(stdscr);
    char first[64];
    std::snprintf(first, sizeof first, "Fenster zu klein: %d x %d", COLS, LINES);
    const char* lines[] = {first, "Velmor braucht 80 x 25"};
    for (int i = 0; i < 2 && i < LINES; ++i)
        mvwaddnstr(stdscr, i, 0, lines[i], COLS);
    showCursor(false, false);
    wnoutrefresh(stdscr);
    doupdate();
}

// Curses has just entered the alternate screen: leave it again and draw on the normal screen, so
// the last screen outlives the program as it would under DOS.
void takeNormalScreen() {
    // Straight to the terminal: putp would leave it in stdio's buffer until the exit.
    writeToTerminal(capabilityText("rmcup"));
    // Leaving the alternate screen restores the cursor saved on entering it, visible again;
    // curses may think it hidden already and stay silent.
    curs_set(0);
    writeToTerminal(capabilityText("civis"));
    terminal.cursorOn = false;
    terminal.shape = CursorShape::unknown;
    clearok(curscr, TRUE);
}

// The shell's prompt goes on row 25, below Velmor's rows, so the last screen stays whole.
std::string belowScreen() {
    std::string below;
    if (const char* cup = capability("cup"))
        below = withoutPadding(tiparm(cup, std::min(LINES, screenRows) - 1, 0));
    return below + capabilityText("el");
}

// A crash, too, leaves the shell's prompt below the last screen; the row depends on the size.
void prepareFatalReset() {
    const std::string reset = capabilityText("sgr0") + belowScreen() + capabilityText("cnorm") +
                              capabilityText("rmkx") + terminal.defaultShape;
    prepareCrashReset(reset, terminal.saved);
}

// Below 80 x 25 the notice stands in for the screen; once there is room again, everything is
// drawn from the kept model.
void applyTerminalSize() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        resize_term(size.ws_row, size.ws_col);
    prepareFatalReset();
    terminal.tooSmall = LINES < screenRows || COLS < screenColumns;
    if (terminal.tooSmall) {
        showSizeNotice();
        return;
    }
    werase(stdscr);
    clearok(curscr, TRUE);
    terminal.wantedShown = terminal.haveWanted;
    if (terminal.haveWanted)
        drawScreen(terminal.wanted, nullptr);
    else
        wrefresh(stdscr);
}

// Everything curses has already read, decoded in one go so that escape sequences stay whole.
void readAvailableInput() {
    std::vector<RawInput> batch;
    for (;;) {
        wint_t ch = 0;
        const int result = wget_wch(stdscr, &ch);
        if (result == ERR) break;
        if (result == KEY_CODE_YES && static_cast<int>(ch) == KEY_RESIZE) {
            requestResize();
            continue;
        }
        batch.push_back(RawInput{result == KEY_CODE_YES, static_cast<int>(ch)});
    }
    if (batch.empty()) return;
    int dropped = 0;
    for (const Key& key : decodeInput(batch, terminal.keyCodes, dropped))
        terminal.pending.push_back(pressed(key));
    for (int i = 0; i < dropped; ++i)
        soundTerminalBell();
}

// Blocks until the keyboard or a signal has something.
void waitForActivity() {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signalWakeDescriptor(), POLLIN, 0}};
    if (poll(fds, 2, -1) <= 0) return;
    // A terminal that went away reads as empty for ever: end as on SIGHUP.
    if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) recordTerminationSignal(SIGHUP);
}

// Curses ends; the prompt goes below the last screen and the terminal is as it was found.
void leaveCurses() {
    curs_set(1);
    const std::string below = belowScreen();
    endwin();
    writeToTerminal(below + terminal.defaultShape);
    tcsetattr(STDIN_FILENO, TCSADRAIN, &terminal.saved);
}

// Job control: the shell gets the terminal as it was found, and on return everything is drawn
// again on the normal screen (curses' own resume would go back to the alternate one).
void suspendTerminal() {
    leaveCurses();
    stopForJobControl();
    wrefresh(stdscr);
    takeNormalScreen();
    applyTerminalSize();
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
        if (takeSuspendRequest()) suspendTerminal();
        if (takeResizeRequest()) applyTerminalSize();
        if (terminal.pending.empty()) readAvailableInput();
        if (!terminal.pending.empty()) {
            event = terminal.pending.front();
            terminal.pending.pop_front();
            return true;
        }
        if (resizePending()) continue;
        if (!mayBlock) return false;
        waitForActivity();
    }
}

// The locale variable that decides the character set names UTF-8.
bool environmentWantsUtf8() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        std::string lower;
        for (const char* p = value; *p != '\0'; ++p)
            if (*p != '-') lower += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
        return lower.find("utf8") != std::string::npos;
    }
    return false;
}

} // namespace

namespace {

// The character set follows the locale; a UTF-8 locale that is not installed would leave only
// ASCII look-alikes on a terminal that shows every glyph.
void takeLocale() {
    std::setlocale(LC_ALL, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0 && environmentWantsUtf8())
        std::setlocale(LC_CTYPE, "C.UTF-8");
}

std::string quotedTermName() {
    const char* name = std::getenv("TERM");
    return std::string("\"") + (name ? name : "") + "\"";
}

// Why curses could not start, as the operator can act on it.
std::string cursesProblem() {
    // Loading the terminfo entry needs a file descriptor: "ulimit -n" too small looks like an
    // unknown terminal otherwise.
    const int probe = dup(STDIN_FILENO);
    if (probe < 0 && (errno == EMFILE || errno == ENFILE))
        return "velmor: too few file descriptors to start (raise \"ulimit -n\")";
    if (probe >= 0) close(probe);
    if (std::getenv("TERM") == nullptr || *std::getenv("TERM") == '\0')
        return "velmor: TERM is not set";
    return "velmor: the terminal " + quotedTermName() + " is not in the terminfo database";
}

// Curses on standard input and output, in the modes the key loop needs.
bool startCurses(std::string& problem) {
    std::fflush(stdout);
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    if (screen == nullptr) {
        problem = cursesProblem();
        return false;
    }
    set_term(screen);
    terminal.screen = screen;
    if (capability("cup") == nullptr) { // a form needs cursor addressing
        problem = "velmor: the terminal " + quotedTermName() + " cannot place the cursor";
        return false;
    }
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    set_escdelay(25);
    meta(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    idlok(stdscr, FALSE);
    intrflush(stdscr, FALSE);
    nodelay(stdscr, TRUE); // the waiting is done in poll
    return true;
}

// Undoes whatever of startTerminal has been done, in reverse order.
void unwindStart() {
    if (terminal.screen != nullptr) {
        endwin();
        delscreen(terminal.screen);
        terminal.screen = nullptr;
        tcsetattr(STDIN_FILENO, TCSADRAIN, &terminal.saved);
    }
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
        problem = errno == EMFILE || errno == ENFILE
                      ? "velmor: too few file descriptors to start (raise \"ulimit -n\")"
                      : std::string("velmor: cannot start the terminal: ") + std::strerror(errno);
        unwindStart();
        return false;
    }
    if (!startCurses(problem)) {
        unwindStart();
        return false;
    }
    prepareColours();
    prepareGlyphs();
    prepareKeys();
    prepareCursorShapes();
    terminal.started = true;
    wrefresh(stdscr);
    takeNormalScreen();  // hides the cursor too
    applyTerminalSize(); // prepares the crash reset for this size
    return true;
}

void showScreen(const Screen& screen, bool cursorVisible, bool insertMode) {
    terminal.wantCursor = cursorVisible;
    terminal.wantInsert = insertMode;
    const bool drawNow = terminal.started && !resizePending() && !terminal.tooSmall;
    if (drawNow) drawScreen(screen, terminal.wantedShown ? &terminal.wanted : nullptr);
    terminal.wanted = screen;
    terminal.haveWanted = true;
    terminal.wantedShown = drawNow;
    if (terminal.started && takeResizeRequest()) {
        applyTerminalSize(); // draws everything
    }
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
    // The coarse clock costs no system call; the terminal is asked at most every 10 ms.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    const long long ms = static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    if (ms - terminal.lastInterruptLook < 10) return false;
    terminal.lastInterruptLook = ms;
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    if (poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0) readAvailableInput();
    return std::any_of(terminal.pending.begin(), terminal.pending.end(), [](const InputEvent& e) {
        return e.kind == InputKind::key && e.key.ch == keyCtrlC.ch;
    });
}

void soundTerminalBell() {
    if (!terminal.started) return;
    beep();
    std::fflush(stdout);
}

void stopTerminal() {
    if (!terminal.started) return;
    leaveCurses();
    delscreen(terminal.screen);
    terminal.screen = nullptr;
    restoreTerminalSignals();
    terminal.started = false;
}
