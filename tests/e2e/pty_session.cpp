// SPDX-License-Identifier: GPL-3.0-or-later
#include "pty_session.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/cp437.h"

using namespace velmor::platform;
using namespace velmor::console;

// Runs a program on the slave side of a pseudo-terminal and plays the terminal on the master side.
// pumpOutput keeps the raw bytes in the session, passes them through withRepeatsSpelledOut and
// feeds libvterm, whose callbacks update the session's flags and counters. Keys travel the other
// way: libvterm encodes them and flushReplies writes them to the master. Program output reaches
// the emulated screen only in pumpOutput, so the waits that look at the screen loop around it.
// startSession comes first, and settings must be read before endSession closes the slave.
// modeSwitches works apart from sessions.
extern char** environ;

namespace {

// The return value matters: libvterm stores a property's new value when the callback returns
// non-zero, so 1 accepts each change, including those not recorded here.
int onTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto& s = *static_cast<PtySession*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) s.cursorVisible = value->boolean != 0;
    if (prop == VTERM_PROP_CURSORSHAPE) s.cursorShape = value->number;
    if (prop == VTERM_PROP_ALTSCREEN) s.altScreen = value->boolean != 0;
    // OSC 0 sets both the icon name and the title, so it counts twice.
    if (prop == VTERM_PROP_TITLE || prop == VTERM_PROP_ICONNAME) ++s.titleChanges;
    return 1;
}

int onBell(void* user) {
    ++static_cast<PtySession*>(user)->bells;
    return 1;
}

// Filled by position: settermprop is the fourth member and bell the fifth. No damage callback is
// needed because the tests read the cells themselves.
const VTermScreenCallbacks screenCallbacks = {
    nullptr, nullptr, nullptr, onTermProp, onBell, nullptr, nullptr, nullptr,
};

// A write may take just part of the data, hence the loop. EINTR is retried; on any other error the
// rest is dropped without a report.
void writeAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
}

// Replies to the program's queries (cursor position, device attributes) go back to it.
void flushReplies(PtySession& s) {
    // Reading takes the bytes out of libvterm's buffer, so the loop ends when it is empty. A
    // longer reply goes out in pieces of at most 256 bytes.
    char buffer[256];
    std::size_t n;
    while ((n = vterm_output_read(s.vt, buffer, sizeof buffer)) > 0)
        writeAll(s.master, buffer, n);
}

// Does not block: waitpid returns 0 while the program runs, and the session stays as it was. Once
// reaped the pid may belong to another process, so the guard keeps it from being waited for again.
void reap(PtySession& s) {
    if (s.exited || s.pid < 0) return;
    int status = 0;
    if (waitpid(s.pid, &status, WNOHANG) == s.pid) {
        s.exited = true;
        s.status = status;
    }
}

std::string utf8Of(uint32_t ch) {
    std::string out;
    appendUtf8(out, ch);
    return out;
}

bool inheritedVariable(const char* entry) {
    // These are prefixes: "LC_" has no '=' and so covers every locale category, while "LANG=" does
    // not match LANGUAGE, which has its own entry. LINES and COLUMNS must go because ncurses would
    // take them over the size of the pty.
    static const char* const replaced[] = {
        "TERM=",    "LC_",       "LANG=",          "LANGUAGE=", "LINES=",
        "COLUMNS=", "TERMINFO=", "TERMINFO_DIRS=", "TMUX="};
    for (const char* prefix : replaced)
        if (std::strncmp(entry, prefix, std::strlen(prefix)) == 0) return false;
    return true;
}

[[noreturn]] void runChild(int slave, const PtyOptions& options, const std::vector<char*>& argv,
                           const std::vector<char*>& envp) {
    // TIOCSCTTY works for a session leader without a controlling terminal, so setsid has to come
    // first. With the slave as controlling terminal, the program gets the signals the kernel sends
    // for the window and the keyboard.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    dup2(slave, STDERR_FILENO);
    // The slave was marked close-on-exec, but the copies made by dup2 are not, so they stay open
    // across execve. The test keeps one of the three standard descriptors from being closed here.
    if (slave > STDERR_FILENO) close(slave);
    sigset_t none;
    // The signal mask and ignored signals survive both fork and execve. Without this reset the
    // program would inherit whatever the test runner had blocked or ignored, and the signal tests
    // would depend on how they were started.
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGPIPE})
        std::signal(sig, SIG_DFL);
    const rlimit noCore{0, 0}; // the crash tests need no core files
    setrlimit(RLIMIT_CORE, &noCore);
    execve(options.program.c_str(), argv.data(), envp.data());
    // Reached when execve fails; the parent learns of it through exit status 127. _exit leaves out
    // the exit handlers and stdio buffers copied from the test process.
    _exit(127);
}

// Where the control sequence or character starting at `at` ends, or npos while it is unfinished.
std::size_t sequenceEnd(const std::string& bytes, std::size_t at) {
    const auto byteAt = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char first = byteAt(at);
    // A lead byte tells the length: below 0xE0 two bytes, below 0xF0 three, otherwise four. With
    // 0xE2 at index 10 of 12 bytes, 10 + 3 is 13, past the end, so the character is unfinished.
    if (first >= 0xC0) {
        const std::size_t length = first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
        return at + length <= bytes.size() ? at + length : std::string::npos;
    }
    // Plain ASCII, a control or a stray tail byte 0x80-0xBF is a piece of one byte.
    if (first != 0x1B) return at + 1;
    if (at + 1 >= bytes.size()) return std::string::npos;
    const unsigned char kind = byteAt(at + 1);
    std::size_t i = at + 2;
    if (kind == '[') {
        // Skips parameter and intermediate bytes; the next byte ends the sequence. For ESC [ 1 0 b
        // at index 0, i stops at 4 and the result is 5.
        while (i < bytes.size() && byteAt(i) >= 0x20 && byteAt(i) <= 0x3F)
            ++i;
        return i < bytes.size() ? i + 1 : std::string::npos;
    }
    if (kind == ']' || kind == 'P' || kind == '_' || kind == '^' || kind == 'X') {
        // Strings such as OSC and DCS end at BEL or at ESC plus one byte, normally the backslash
        // of ST. That byte is not checked, but it must have arrived.
        for (; i < bytes.size(); ++i) {
            if (byteAt(i) == 0x07) return i + 1;
            if (byteAt(i) == 0x1B) return i + 1 < bytes.size() ? i + 2 : std::string::npos;
        }
        return std::string::npos;
    }
    // Any other escape: optional intermediates, then one final byte. "ESC =" is two bytes long,
    // "ESC ( B" three.
    i = at + 1;
    while (i < bytes.size() && byteAt(i) >= 0x20 && byteAt(i) <= 0x2F)
        ++i;
    return i < bytes.size() ? i + 1 : std::string::npos;
}

// libvterm 0.1.4 loses the glyph after a REP (CSI n b) that ends just before the last column,
// and ncurses sends REP for runs of ASCII: the repeats are spelled out, as a terminal shows them.
std::string withRepeatsSpelledOut(PtySession& s, const char* data, std::size_t length) {
    // A read can cut a sequence or character anywhere. The cut piece waits in heldBack and is put
    // before the next data: "ESC [ 3" is held, and a "b" in the next read makes it a whole REP.
    const std::string bytes = s.heldBack + std::string(data, length);
    s.heldBack.clear();
    std::string out;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = sequenceEnd(bytes, at);
        if (end == std::string::npos) {
            s.heldBack = bytes.substr(at);
            break;
        }
        const std::string piece = bytes.substr(at, end - at);
        const auto first = static_cast<unsigned char>(piece[0]);
        // Matches ESC [ digits b and nothing else: the first non-digit after the bracket must be
        // the final byte. A leader or a semicolon sends the sequence through unchanged.
        if (piece.size() > 2 && piece.compare(0, 2, "\x1b[") == 0 && piece.back() == 'b' &&
            piece.find_first_not_of("0123456789", 2) == piece.size() - 1) {
            // ESC [ b has no number and means one repeat. After "=", ESC [ 5 b becomes "=====".
            // The cap keeps a huge count from filling memory, and nothing is added before a first
            // character has been seen.
            const int count = piece.size() == 3 ? 1 : std::stoi(piece.substr(2));
            for (int i = 0; i < count && i < 10000; ++i)
                out += s.lastGraphic;
        } else {
            // Controls, DEL, escape sequences and stray tail bytes are not repeatable, so the last
            // character survives them, also from one read to the next.
            if (first >= 0x20 && first != 0x7F && first != 0x1B && !(first >= 0x80 && first < 0xC0))
                s.lastGraphic = piece;
            out += piece;
        }
        at = end;
    }
    return out;
}

// DOS colour numbers of the eight ANSI palette colours.
constexpr int dosOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// -1 when the colour has no DOS number.
int dosForeground(const VTermScreenCell& cell) {
    // Bold with a base colour and the bright palette entry give the same number: index 1 with bold
    // is 4 + 8 = 12, and index 9 is 8 + 4 = 12. RGB colours and indexes from 16 up stay at -1. The
    // default colour is tested first because libvterm marks it with a flag beside the colour type.
    int dos = -1;
    if (VTERM_COLOR_IS_DEFAULT_FG(&cell.fg))
        dos = cell.attrs.bold ? 15 : 7;
    else if (VTERM_COLOR_IS_INDEXED(&cell.fg) && cell.fg.indexed.idx < 8)
        dos = dosOfAnsi[cell.fg.indexed.idx] + (cell.attrs.bold ? 8 : 0);
    else if (VTERM_COLOR_IS_INDEXED(&cell.fg) && cell.fg.indexed.idx < 16)
        dos = 8 + dosOfAnsi[cell.fg.indexed.idx - 8];
    // Blink must not be added to -1, which would turn an unknown colour into 15.
    if (dos >= 0 && cell.attrs.blink) dos += 16;
    return dos;
}

// Only the eight base colours count as DOS backgrounds; a bright one gives -1. Neither colour
// function looks at the reverse attribute.
int dosBackground(const VTermScreenCell& cell) {
    if (VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) return 0;
    if (VTERM_COLOR_IS_INDEXED(&cell.bg) && cell.bg.indexed.idx < 8)
        return dosOfAnsi[cell.bg.indexed.idx];
    return -1;
}

// Takes 1-based positions, while libvterm counts from 0. Outside the screen libvterm leaves the
// cell zeroed, which callers read as an empty glyph.
VTermScreenCell cellOf(const PtySession& s, int row, int column) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(s.screen, VTermPos{row - 1, column - 1}, &cell);
    return cell;
}

// Collects what modeSwitches reports, fed by a parser of its own.
struct SwitchLog {
    std::vector<std::string> entries; // in the order they came
};

// `user` is a SwitchLog here, whereas the screen callbacks above receive a PtySession; the two
// callback tables must not be mixed.
void logSwitch(void* user, const std::string& entry) {
    static_cast<SwitchLog*>(user)->entries.push_back(entry);
}

// UTF-8 text, up to the next control: code points 0x80-0x9F are C1 controls to some terminals.
// libvterm hands over the rest of the input and takes back what was text.
int onParsedText(const char* bytes, std::size_t length, void* user) {
    std::size_t text = 0;
    while (text < length && static_cast<unsigned char>(bytes[text]) >= 0x20 && bytes[text] != 0x7F)
        ++text;
    for (std::size_t i = 0; i + 1 < text; ++i) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const auto next = static_cast<unsigned char>(bytes[i + 1]);
        // U+0080 to U+009F are encoded as C2 followed by a byte equal to the code point, so that
        // byte can be printed as it is: C2 9B gives "C1 U+009B".
        if (lead == 0xC2 && next >= 0x80 && next <= 0x9F) {
            char entry[16];
            std::snprintf(entry, sizeof entry, "C1 U+%04X", next);
            logSwitch(user, entry);
        }
    }
    return static_cast<int>(text);
}

int onParsedControl(unsigned char control, void* user) {
    if (control == 0x08 || control == 0x09 || control == 0x0A || control == 0x0D) return 1;
    char entry[16];
    std::snprintf(entry, sizeof entry, "%s %02X", control < 0x80 ? "C0" : "C1", control);
    logSwitch(user, entry);
    return 1;
}

int onParsedEscape(const char* bytes, std::size_t length, void* user) {
    logSwitch(user, "ESC " + std::string(bytes, length));
    return 1;
}

// Rebuilds the sequence in the order it was sent: leader, arguments, intermediate, final byte.
// Leader "?", argument 1049 and final "h" give "CSI ?1049h".
int onParsedCsi(const char* leader, const long args[], int argcount, const char* intermed,
                char command, void* user) {
    // Drawing on the cells: cursor motion, erasing, inserting, scrolling, colours, repeats.
    static const std::string drawing = "@ABCDEFGHIJKLMPSTXZ`abdefm";
    // A drawing letter means something else once a leader or intermediate is present, so such a
    // sequence is logged.
    const bool plain = leader == nullptr && intermed == nullptr;
    if (plain && drawing.find(command) != std::string::npos) return 1;
    std::string entry = "CSI ";
    if (leader != nullptr) entry += leader;
    for (int i = 0; i < argcount; ++i) {
        if (i > 0) entry += ';';
        // A missing argument keeps its place between the semicolons. CSI_ARG removes the flag
        // libvterm packs into the number for sub-parameters.
        if (!CSI_ARG_IS_MISSING(args[i])) entry += std::to_string(CSI_ARG(args[i]));
    }
    if (intermed != nullptr) entry += intermed;
    entry += command;
    logSwitch(user, entry);
    return 1;
}

int onParsedOsc(const char* command, std::size_t length, void* user) {
    logSwitch(user, "OSC " + std::string(command, length));
    return 1;
}

int onParsedDcs(const char* command, std::size_t length, void* user) {
    logSwitch(user, "DCS " + std::string(command, length));
    return 1;
}

const VTermParserCallbacks switchCallbacks = {
    onParsedText, onParsedControl, onParsedEscape, onParsedCsi, onParsedOsc, onParsedDcs, nullptr,
};

} // namespace

PtySession::~PtySession() {
    endSession(*this);
}

// Expects a fresh session, since it overwrites the descriptors and the emulator without freeing
// old ones. After a failure, what was already opened stays in the session for endSession.
bool startSession(PtySession& s, const PtyOptions& options, std::string& problem) {
    s.options = options;
    winsize size{};
    size.ws_row = static_cast<unsigned short>(options.rows);
    size.ws_col = static_cast<unsigned short>(options.cols);
    if (openpty(&s.master, &s.slave, nullptr, nullptr, &size) != 0) {
        problem = std::string("openpty: ") + std::strerror(errno);
        return false;
    }
    // Keeps both ends out of the executed program, which gets the slave as its standard streams
    // instead.
    fcntl(s.master, F_SETFD, FD_CLOEXEC);
    fcntl(s.slave, F_SETFD, FD_CLOEXEC);
    // Must happen before the fork, while the program cannot have changed anything yet.
    tcgetattr(s.slave, &s.initial);

    std::vector<std::string> arguments{options.program};
    arguments.insert(arguments.end(), options.args.begin(), options.args.end());
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (inheritedVariable(*entry)) variables.emplace_back(*entry);
    variables.push_back("TERM=" + options.term);
    if (!options.locale.empty()) variables.push_back("LC_ALL=" + options.locale);
    variables.insert(variables.end(), options.environment.begin(), options.environment.end());
    // The pointers lead into the strings of `arguments` and `variables`. Both vectors must be
    // complete by now: a later push_back could move the strings and leave the pointers dangling.
    std::vector<char*> argv, envp;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);

    s.vt = vterm_new(options.rows, options.cols);
    vterm_set_utf8(s.vt, 1);
    s.screen = vterm_obtain_screen(s.vt);
    vterm_screen_set_callbacks(s.screen, &screenCallbacks, &s);
    vterm_screen_enable_altscreen(s.screen, 1); // as xterm and tmux do
    vterm_screen_reset(s.screen, 1);

    s.pid = fork();
    if (s.pid < 0) {
        problem = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    // runChild does not return, so the code after this line belongs to the parent.
    if (s.pid == 0) runChild(s.slave, options, argv, envp);
    return true;
}

// SIGKILL cannot be caught, so the blocking waitpid comes to an end. Descriptors go back to -1 and
// pointers to null, which makes a second call, such as the destructor's, do nothing.
void endSession(PtySession& s) {
    if (s.pid > 0 && !s.exited) {
        kill(s.pid, SIGKILL);
        waitpid(s.pid, &s.status, 0);
        s.exited = true;
    }
    for (int* fd : {&s.master, &s.slave}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    if (s.vt != nullptr) vterm_free(s.vt);
    s.vt = nullptr;
    s.screen = nullptr;
}

// Bypasses libvterm: the bytes arrive exactly as given, whatever key modes the program has set.
void sendBytes(PtySession& s, const std::string& bytes) {
    writeAll(s.master, bytes.data(), bytes.size());
}

void pressKey(PtySession& s, VTermKey key, VTermModifier mod) {
    // Pending replies go out first, so the second flush carries the key alone.
    flushReplies(s);
    vterm_keyboard_key(s.vt, key, mod);
    flushReplies(s);
}

void typeText(PtySession& s, const std::string& utf8) {
    flushReplies(s);
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The mask keeps the payload of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
        // for four. E2 82 AC gives 2, then 0x82, then 0x20AC.
        uint32_t ch = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k)
            ch = (ch << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        vterm_keyboard_unichar(s.vt, ch, VTERM_MOD_NONE);
        i += length;
    }
    flushReplies(s);
}

void resizeSession(PtySession& s, int rows, int cols) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    // The emulator and the kernel each keep a size, and both must change or the program would draw
    // for another screen than the one shown. The kernel sends no signal when the size is
    // unchanged.
    vterm_set_size(s.vt, rows, cols);
    ioctl(s.master, TIOCSWINSZ, &size);
}

// The session holds the slave open, so the master sees no hang-up when the program ends; reap is
// what notices the end. `timeout` limits the wait for the first output only.
void pumpOutput(PtySession& s, std::chrono::milliseconds timeout) {
    pollfd fd{s.master, POLLIN, 0};
    int wait = static_cast<int>(timeout.count());
    while (poll(&fd, 1, wait) > 0 && (fd.revents & POLLIN) != 0) {
        char buffer[4096];
        const ssize_t n = read(s.master, buffer, sizeof buffer);
        if (n <= 0) break;
        // Stored before repeats are spelled out, so tests on `output` see what the program really
        // sent.
        s.output.append(buffer, static_cast<std::size_t>(n));
        const std::string shown = withRepeatsSpelledOut(s, buffer, static_cast<std::size_t>(n));
        vterm_input_write(s.vt, shown.data(), shown.size());
        flushReplies(s);
        wait = 0; // take whatever else is there, then return
    }
    reap(s);
}

bool waitForText(PtySession& s, const std::string& utf8, std::chrono::milliseconds deadline) {
    return waitUntil(
        s, [&utf8](const PtySession& session) { return screenContains(session, utf8); }, deadline);
}

// Growth of `output` restarts the quiet period, which otherwise counts from the call. A program
// that has ended also counts as quiet.
bool waitForQuiet(PtySession& s, std::chrono::milliseconds quiet,
                  std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    auto lastOutput = std::chrono::steady_clock::now();
    std::size_t seen = s.output.size();
    while (std::chrono::steady_clock::now() < end) {
        pumpOutput(s, std::chrono::milliseconds(10));
        const auto now = std::chrono::steady_clock::now();
        if (s.output.size() != seen) {
            seen = s.output.size();
            lastOutput = now;
        } else if (now - lastOutput >= quiet) {
            return true;
        }
    }
    return false;
}

// The program can write after the last read and end before reap runs. Those bytes still wait in
// the pty, so one more pump follows.
bool waitForExit(PtySession& s, std::chrono::milliseconds deadline) {
    const bool exited = waitUntil(
        s, [](const PtySession& session) { return session.exited; }, deadline);
    pumpOutput(s, std::chrono::milliseconds(0)); // what it wrote last
    return exited;
}

bool waitForExitUnread(PtySession& s, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    // reap runs before the first check of the deadline, so a program that has already ended is
    // found even with a deadline of zero.
    for (reap(s); !s.exited && std::chrono::steady_clock::now() < end; reap(s))
        usleep(5000);
    return s.exited;
}

PtyCell ptyCell(const PtySession& s, int row, int column) {
    const VTermScreenCell cell = cellOf(s, row, column);
    PtyCell out;
    // Takes the first code point of the cell; combining marks are left out.
    out.glyph = cell.chars[0] == 0 ? " " : utf8Of(cell.chars[0]);
    if (VTERM_COLOR_IS_INDEXED(&cell.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&cell.fg))
        out.fg = cell.fg.indexed.idx;
    if (VTERM_COLOR_IS_INDEXED(&cell.bg) && !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg))
        out.bg = cell.bg.indexed.idx;
    out.bold = cell.attrs.bold != 0;
    out.blink = cell.attrs.blink != 0;
    out.reverse = cell.attrs.reverse != 0;
    return out;
}

// Glyphs may take several bytes, so an offset into the result is a byte position, not a column.
std::string ptyRowText(const PtySession& s, int row) {
    int rows = 0, cols = 0;
    vterm_get_size(s.vt, &rows, &cols);
    std::string text;
    for (int column = 1; column <= cols; ++column)
        text += ptyCell(s, row, column).glyph;
    return text;
}

bool screenContains(const PtySession& s, const std::string& utf8) {
    int rows = 0, cols = 0;
    vterm_get_size(s.vt, &rows, &cols);
    // Each row is searched by itself, so text that wraps onto the next row is not found.
    for (int row = 1; row <= rows; ++row)
        if (ptyRowText(s, row).find(utf8) != std::string::npos) return true;
    return false;
}

PtyCursor ptyCursor(const PtySession& s) {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(s.vt), &pos);
    return PtyCursor{pos.row + 1, pos.col + 1};
}

// Reads screenRows by screenColumns cells whatever size the emulator has at the moment.
Screen ptyScreen(const PtySession& s) {
    Screen screen;
    for (int row = 1; row <= screenRows; ++row)
        for (int column = 1; column <= screenColumns; ++column) {
            const VTermScreenCell cell = cellOf(s, row, column);
            const int byte = cell.chars[0] == 0 ? ' ' : byteForGlyph(cell.chars[0]);
            const int fg = dosForeground(cell), bg = dosBackground(cell);
            cellAt(screen, row, column) =
                Cell{static_cast<unsigned char>(byte < 0 ? '?' : byte),
                     static_cast<unsigned char>(fg < 0 ? unknownColour : fg),
                     static_cast<unsigned char>(bg < 0 ? unknownColour : bg)};
        }
    const PtyCursor cursor = ptyCursor(s);
    screen.row = cursor.row;
    screen.column = cursor.column;
    return screen;
}

termios ptySettings(const PtySession& s) {
    termios settings{};
    tcgetattr(s.slave, &settings);
    return settings;
}

// Compared member by member, as the bytes of the whole struct could differ in padding. c_line is
// not looked at.
bool sameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

bool applicationCursorKeys(PtySession& s) {
    // Presses Up in the emulator and keeps the answer from the program. The flush must come first,
    // or a waiting reply would be read together with the key. Application mode gives ESC O A,
    // normal mode ESC [ A.
    flushReplies(s);
    vterm_keyboard_key(s.vt, VTERM_KEY_UP, VTERM_MOD_NONE);
    char buffer[16];
    const std::size_t n = vterm_output_read(s.vt, buffer, sizeof buffer);
    return std::string(buffer, n) == "\033OA";
}

std::vector<std::string> modeSwitches(const std::string& bytes) {
    SwitchLog log;
    // No screen or state layer is attached, so the size does not matter and the callbacks see the
    // parsed input directly.
    VTerm* parser = vterm_new(25, 80);
    vterm_set_utf8(parser, 1);
    vterm_parser_set_callbacks(parser, &switchCallbacks, &log);
    vterm_input_write(parser, bytes.data(), bytes.size());
    vterm_free(parser);
    return log.entries;
}

long cpuTicks(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The name in brackets may hold blanks; the fields after it are plain.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    // Counting starts at 3 because the pid and the name were cut off; the first field read is the
    // state. Fields 14 and 15 are utime and stime.
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) utime = std::stol(field);
        if (index == 15) {
            stime = std::stol(field);
            break;
        }
    }
    return utime + stime;
}

// The search text fits both the voluntary and the nonvoluntary line, and their numbers are added.
// Without the file the sum is 0.
long contextSwitches(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    long total = 0;
    for (std::string line; std::getline(file, line);)
        if (line.find("ctxt_switches:") != std::string::npos)
            total += std::stol(line.substr(line.find(':') + 1));
    return total;
}

char processState(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // For "12 (a b) S 1" the letter two places after the bracket is 'S'. A process that has ended
    // but is not yet reaped still has an entry and gives 'Z'.
    const std::size_t name = stat.rfind(')');
    return name == std::string::npos || name + 2 >= stat.size() ? 0 : stat[name + 2];
}
