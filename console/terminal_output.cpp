// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/terminal_output.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "console/terminal_signals.h"
#include "platform/clock.h"
#include "platform/termination.h"

// Only the terminfo layer of ncurses: tigetstr, tigetflag, tiparm.
#define NCURSES_NOMACROS 1
#include <ncursesw/curses.h>

namespace velmor::console {
using namespace velmor::platform;

namespace {

// Colours and attributes as the terminal has them.
struct Pen {
    short fg = -1;        // terminal colour, -1 the default
    short bg = -1;        // terminal colour, -1 the default
    bool bold = false;    // bright foreground on an 8-colour terminal
    bool blink = false;   // foreground 16-31
    bool reverse = false; // the highlight without colours
    bool operator==(const Pen&) const = default;
};

// One cell as the terminal shows it.
struct Shown {
    unsigned char glyph = ' '; // code page 437 byte drawn (a blank drawn is ' ')
    Pen pen;                   // its colours
    bool operator==(const Shown&) const = default;
};

enum class CursorShape { unknown, underline, block };

struct Capabilities {
    std::string cup, hpa, cuf, cuf1, cub1, cr, clear, el; // motion and erasing
    std::string sgr0, bold, blink, rev, setaf, setab;     // attributes, colour templates
    std::string civis, cnorm, smkx, rmkx, bel;            // modes
    std::string rep;                                      // repeat the last glyph
    std::string insertOne, smir, rmir;                    // ich1 or ich 1; insert mode
    std::array<std::string, 16> foregrounds;              // setaf of the colours cells use
    std::array<std::string, 16> backgrounds;              // setab of them
    bool backColourErase = false;                         // bce: erasing takes the background
    bool autoMargins = false;                             // am
    bool lateWrap = false;  // xenl: column 80 waits for the next glyph
    bool earlyWrap = false; // am without xenl: a glyph in column 80 wraps at once
};

struct Output {
    Capabilities caps;                                   // this terminal's strings
    ColourMode colours = ColourMode::none;               // how cells are coloured
    std::array<std::string, 256> glyphs;                 // bytes of each code page 437 glyph
    std::array<Pen, 130> pairPens;                       // the pens of lookForCell's pairs
    std::array<Shown, screenRows * screenColumns> shown; // what the terminal holds
    bool shownKnown = false;                             // else the next draw clears first
    Pen pen;                                             // the terminal's current pen
    bool penKnown = false;                               // pen holds
    int row = 0;                                         // cursor, 1-based; 0 unknown
    int column = 0;                                      // 81: after column 80, waiting to wrap
    int cursorOn = -1;                                   // 1 visible, 0 hidden, -1 unknown
    CursorShape shape = CursorShape::unknown;            // as last sent
    std::string underlineShape;                          // overwrite mode; empty where fixed
    std::string blockShape;                              // insert mode
    std::string defaultShape;                            // the terminal's own, for the end
    bool newlineReturns = false;                         // the tty turns LF into CR LF
    std::string frame;                                   // what the next write sends
    int fd = STDOUT_FILENO;                              // where it goes
    bool ownDescriptor = false;                          // fd is ours, non-blocking
    int terminalRows = screenRows;                       // the terminal's own size
    int terminalColumns = screenColumns;
};

Output out;

// A terminfo string without its padding ("$<5>"), which only tputs understands; empty when the
// terminal lacks it.
std::string withoutPadding(const char* text) {
    std::string result;
    if (text == nullptr) return result;
    for (const char* p = text; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = std::strchr(p, '>');
            if (end != nullptr) {
                p = end;
                continue;
            }
        }
        result += *p;
    }
    return result;
}

std::string capabilityText(const char* name) {
    return withoutPadding(terminfoString(name));
}

// A parameterised string keeps its padding until it is expanded.
std::string capabilityTemplate(const char* name) {
    const char* text = terminfoString(name);
    return text == nullptr ? std::string() : std::string(text);
}

// Expands a parameterised string; empty when the terminal lacks it.
std::string expanded(const std::string& templ, int a, int b = 0) {
    if (templ.empty()) return {};
    return withoutPadding(tiparm(templ.c_str(), a, b));
}

bool terminationRequested() {
    return recordedTerminationSignal() != 0 || interruptRecorded();
}

// How long a write may wait for a terminal that does not read once the run is to end: a frame
// is not worth any wait then, the strings that restore the terminal get about a second.
enum class Patience { frame, restore };
constexpr int restorePatienceMs = 1000;

// Waits until the terminal takes more, a signal comes, or `deadline` (ms, -1 none) passes.
// False when the deadline passed.
bool waitForTerminal(long long deadline) {
    pollfd fds[2] = {{out.fd, POLLOUT, 0}, {signalWakeDescriptor(), POLLIN, 0}};
    const int timeout =
        deadline < 0 ? -1 : static_cast<int>(std::max(0LL, deadline - monotonicMs()));
    const int ready = poll(fds, fds[1].fd >= 0 ? 2 : 1, timeout);
    if (ready == 0) return false;
    if (ready > 0 && (fds[1].revents & POLLIN) != 0) drainSignalWakes(); // the records stay
    return true;
}

// Writes every byte, waiting for the terminal as long as it takes, unless the run is to end:
// then within its patience. False when not all was written; what the terminal shows is unknown
// then.
bool writeAll(const std::string& bytes, Patience patience = Patience::frame) {
    std::size_t done = 0;
    long long deadline = -1;
    while (done < bytes.size()) {
        const ssize_t n = write(out.fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        const bool wouldBlock = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        if (n == 0 || (n < 0 && errno != EINTR && !wouldBlock))
            return false; // the terminal is gone; nothing left to tell it
        if (terminationRequested()) {
            if (patience == Patience::frame) return false;
            if (deadline < 0) deadline = monotonicMs() + restorePatienceMs;
            if (monotonicMs() >= deadline) return false;
        }
        if (wouldBlock && !waitForTerminal(deadline)) return false;
    }
    return true;
}

// After a write that did not go out whole: nothing of the terminal's state is known.
void forgetTerminalState() {
    out.shownKnown = false;
    out.penKnown = false;
    out.row = out.column = 0;
    out.cursorOn = -1;
    out.shape = CursorShape::unknown;
}

void flushFrame() {
    if (!writeAll(out.frame)) forgetTerminalState();
    out.frame.clear();
}

Shown& shownAt(int row, int column) {
    return out.shown[static_cast<std::size_t>((row - 1) * screenColumns + column - 1)];
}

Shown shownFor(const Cell& cell) {
    const CellLook look = lookForCell(cell, out.colours);
    Shown s;
    s.glyph = look.blank ? ' ' : cell.ch;
    s.pen = out.pairPens[static_cast<std::size_t>(look.pair)];
    s.pen.bold = look.bold;
    s.pen.blink = look.blink;
    s.pen.reverse = look.reverse;
    return s;
}

// --- Attributes ------------------------------------------------------------------------------

// Adds one terminfo attribute string: its ECMA-48 SGR parts are collected in `params` to go out
// as one sequence, anything else (a character-set switch in sgr0) goes straight to `other`.
void splitAttributeString(const std::string& text, std::string& params, std::string& other) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '\033' && i + 1 < text.size() && text[i + 1] == '[') {
            std::size_t end = i + 2;
            while (end < text.size() &&
                   (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == ';'))
                ++end;
            if (end < text.size() && text[end] == 'm') {
                const std::string p = text.substr(i + 2, end - i - 2);
                if (!params.empty()) params += ';';
                params += p.empty() ? "0" : p;
                i = end + 1;
                continue;
            }
        }
        // A character-set choice (ESC ( B) or a shift (SI) goes as it is; anything else ends
        // the merging: the rest of the string as it stands.
        if (text[i] == '\033' && i + 2 < text.size() &&
            (text[i + 1] == '(' || text[i + 1] == ')')) {
            other += text.substr(i, 3);
            i += 3;
            continue;
        }
        if (text[i] == '\017' || text[i] == '\016') {
            other += text[i++];
            continue;
        }
        // What was merged so far goes first, so that the order of the strings stays as it was.
        if (!params.empty()) {
            other += "\033[" + params + "m";
            params.clear();
        }
        other += text.substr(i);
        return;
    }
}

// Colour strings are expanded once: the first form changes colour some sixty times.
std::string colourString(std::array<std::string, 16>& prepared, const std::string& templ,
                         short colour) {
    if (colour < 0 || colour >= 16) return expanded(templ, colour);
    std::string& entry = prepared[static_cast<std::size_t>(colour)];
    if (entry.empty()) entry = expanded(templ, colour);
    return entry;
}

void setPen(const Pen& want) {
    if (out.penKnown && out.pen == want) return;
    const Pen& have = out.pen;
    const bool reset = !out.penKnown || (have.bold && !want.bold) || (have.blink && !want.blink) ||
                       (have.reverse && !want.reverse) || (have.fg >= 0 && want.fg < 0) ||
                       (have.bg >= 0 && want.bg < 0);
    std::string params, other;
    if (reset) splitAttributeString(out.caps.sgr0, params, other);
    if (want.bold && (reset || !have.bold)) splitAttributeString(out.caps.bold, params, other);
    if (want.blink && (reset || !have.blink)) splitAttributeString(out.caps.blink, params, other);
    if (want.reverse && (reset || !have.reverse)) splitAttributeString(out.caps.rev, params, other);
    if (want.fg >= 0 && (reset || have.fg != want.fg))
        splitAttributeString(colourString(out.caps.foregrounds, out.caps.setaf, want.fg), params,
                             other);
    if (want.bg >= 0 && (reset || have.bg != want.bg))
        splitAttributeString(colourString(out.caps.backgrounds, out.caps.setab, want.bg), params,
                             other);
    out.frame += other;
    if (!params.empty()) out.frame += "\033[" + params + "m";
    out.pen = want;
    out.penKnown = true;
}

// --- Cursor motion ---------------------------------------------------------------------------

// The glyphs from `from` up to `to` on `row` drawn again as they are: a move to the right that
// costs only their bytes, where they are shown in the current pen.
bool overwriteMove(int row, int from, int to, std::string& move) {
    move.clear();
    if (!out.shownKnown || !out.penKnown) return false;
    for (int column = from; column < to; ++column) {
        const Shown& s = shownAt(row, column);
        if (!(s.pen == out.pen)) return false;
        move += out.glyphs[s.glyph];
        if (move.size() > 8) return false;
    }
    return true;
}

// Moving right within the row from `from` to `to`: the shorter of cuf and the glyphs themselves.
std::string rightwards(int row, int from, int to) {
    if (to == from) return {};
    std::string best = to - from == 1 && !out.caps.cuf1.empty() ? out.caps.cuf1
                                                                : expanded(out.caps.cuf, to - from);
    std::string glyphs;
    if (overwriteMove(row, from, to, glyphs) && (best.empty() || glyphs.size() < best.size()))
        best = glyphs;
    return best;
}

void consider(std::string& best, bool& found, const std::string& candidate) {
    if (!found || candidate.size() < best.size()) {
        best = candidate;
        found = true;
    }
}

void moveTo(int row, int column) {
    if (out.row == row && out.column == column) return;
    std::string best = expanded(out.caps.cup, row - 1, column - 1);
    bool found = true;
    const bool known = out.row > 0 && out.column > 0;
    if (known && out.row == row) {
        const bool waiting = out.column > screenColumns; // CR still works from there
        if (!waiting && column > out.column) {
            const std::string right = rightwards(row, out.column, column);
            if (!right.empty()) consider(best, found, right);
        }
        if (!waiting && column < out.column && !out.caps.cub1.empty() && out.column - column <= 4) {
            std::string left;
            for (int i = column; i < out.column; ++i)
                left += out.caps.cub1;
            consider(best, found, left);
        }
        if (!waiting && !out.caps.hpa.empty())
            consider(best, found, expanded(out.caps.hpa, column - 1));
        if (!out.caps.cr.empty()) {
            const std::string right = rightwards(row, 1, column);
            if (column == 1 || !right.empty()) consider(best, found, out.caps.cr + right);
        }
    }
    if (known && row == out.row + 1 && !out.caps.cr.empty()) {
        const std::string down = out.newlineReturns ? "\n" : out.caps.cr + "\n";
        const std::string right = rightwards(row, 1, column);
        if (column == 1 || !right.empty()) consider(best, found, down + right);
    }
    out.frame += best;
    out.row = row;
    out.column = column;
}

// --- Drawing ---------------------------------------------------------------------------------

// The cursor after a glyph drawn in `column`.
void advancePast(int column) {
    if (column < screenColumns)
        out.column = column + 1;
    else if (out.caps.autoMargins && out.caps.lateWrap)
        out.column = screenColumns + 1; // waits for the next glyph to wrap
    else
        out.row = out.column = 0; // where it went depends on the terminal
}

void putCell(int row, int column, const Shown& s) {
    moveTo(row, column);
    setPen(s.pen);
    out.frame += out.glyphs[s.glyph];
    shownAt(row, column) = s;
    advancePast(column);
}

// What repeats the glyph just drawn `more` times, from terminfo's rep (which draws its character
// parameter first: only the repeat after it is taken); empty where that is no shorter. rep takes
// one byte, and tmux repeats nothing longer: only ASCII glyphs are repeated.
std::string repeatAfterGlyph(const std::string& glyph, int more) {
    if (out.caps.rep.empty() || more < 1 || glyph.size() != 1) return {};
    const std::string whole = expanded(out.caps.rep, 'x', more + 1);
    if (whole.size() < 2 || whole[0] != 'x' || whole.find('x', 1) != std::string::npos) return {};
    std::string repeat = whole.substr(1);
    return repeat.size() < glyph.size() * static_cast<std::size_t>(more) ? repeat : std::string();
}

// The bottom-right cell of a terminal that wraps at once: a glyph written there would scroll the
// whole screen. It is written in column 79 and pushed into column 80 by inserting column 79's
// glyph before it; without a way to insert it stays as it is.
void drawLastCell(const Shown& before, const Shown& last) {
    const Capabilities& c = out.caps;
    if (c.insertOne.empty() && (c.smir.empty() || c.rmir.empty())) return;
    const int row = screenRows, column = screenColumns - 1;
    moveTo(row, column);
    setPen(last.pen);
    out.frame += out.glyphs[last.glyph];
    out.column = screenColumns;
    moveTo(row, column);
    out.frame += c.insertOne.empty() ? c.smir : c.insertOne;
    setPen(before.pen);
    out.frame += out.glyphs[before.glyph];
    if (c.insertOne.empty()) out.frame += c.rmir;
    out.column = screenColumns;
    shownAt(row, column) = before;
    shownAt(row, screenColumns) = last;
}

// Draws the changed cells of one row; a run of equal cells as one glyph and a repeat.
void drawRow(const Screen& screen, int row) {
    std::array<Shown, screenColumns> wanted;
    for (int column = 1; column <= screenColumns; ++column)
        wanted[static_cast<std::size_t>(column - 1)] = shownFor(cellAt(screen, row, column));
    // Only a terminal of exactly 80 x 25 has its last cell there.
    const bool keepLastCell = out.caps.earlyWrap && row == screenRows &&
                              out.terminalRows == screenRows &&
                              out.terminalColumns == screenColumns;
    const int end = keepLastCell ? screenColumns - 1 : screenColumns;
    for (int column = 1; column <= end; ++column) {
        const Shown& s = wanted[static_cast<std::size_t>(column - 1)];
        if (s == shownAt(row, column)) continue;
        int run = 1;
        while (column + run <= end && wanted[static_cast<std::size_t>(column + run - 1)] == s)
            ++run;
        putCell(row, column, s);
        const std::string repeat = repeatAfterGlyph(out.glyphs[s.glyph], run - 1);
        if (repeat.empty()) continue;
        out.frame += repeat;
        for (int i = 1; i < run; ++i)
            shownAt(row, column + i) = s;
        column += run - 1;
        advancePast(column);
    }
    if (keepLastCell && !(wanted[screenColumns - 1] == shownAt(row, screenColumns)))
        drawLastCell(wanted[screenColumns - 2], wanted[screenColumns - 1]);
}

// The pen most blank cells have, so that one clear paints them (where erasing takes the
// background); the terminal's own colours otherwise.
Pen clearingPen(const Screen& screen) {
    if (!out.caps.backColourErase) return Pen{};
    // Colours -1..15 each: a count for every foreground and background.
    std::array<std::array<int, 17>, 17> counts{};
    for (const auto& row : screen.cells)
        for (const Cell& cell : row) {
            const Shown s = shownFor(cell);
            if (s.glyph != ' ' || s.pen.reverse || s.pen.fg > 15 || s.pen.bg > 15) continue;
            ++counts[static_cast<std::size_t>(s.pen.fg + 1)]
                    [static_cast<std::size_t>(s.pen.bg + 1)];
        }
    Pen pen;
    int most = 0;
    for (std::size_t fg = 0; fg < counts.size(); ++fg)
        for (std::size_t bg = 0; bg < counts[fg].size(); ++bg)
            if (counts[fg][bg] > most) {
                most = counts[fg][bg];
                pen.fg = static_cast<short>(fg) - 1;
                pen.bg = static_cast<short>(bg) - 1;
            }
    return pen;
}

void clearWith(const Pen& pen) {
    setPen(pen);
    out.frame += out.caps.clear;
    out.row = out.column = 1;
    Shown blank;
    blank.pen = pen;
    out.shown.fill(blank);
    out.shownKnown = true;
}

// A terminal larger than the screen keeps its cells outside it as they are: no clear, but every
// cell of the screen drawn, since none of them is known.
void forgetEveryCell() {
    Shown unknown;
    unknown.pen.fg = -2; // no cell is drawn in it
    out.shown.fill(unknown);
    out.shownKnown = true;
}

void showCursor(bool visible, bool insertMode) {
    if (static_cast<int>(visible) != out.cursorOn) {
        out.frame += visible ? out.caps.cnorm : out.caps.civis;
        out.cursorOn = visible ? 1 : 0;
        out.shape = CursorShape::unknown; // the Linux console's cnorm resets the shape
    }
    if (!visible) return;
    const CursorShape shape = insertMode ? CursorShape::block : CursorShape::underline;
    if (shape == out.shape) return;
    out.frame += insertMode ? out.blockShape : out.underlineShape;
    out.shape = shape;
}

bool isLinuxConsole() {
    const char* name = termname();
    return name != nullptr && std::strncmp(name, "linux", 5) == 0;
}

void prepareCursorShapes() {
    if (const char* ss = terminfoString("Ss")) {
        out.underlineShape = withoutPadding(tiparm(ss, 4));
        out.blockShape = withoutPadding(tiparm(ss, 2));
        out.defaultShape = withoutPadding(tiparm(ss, 0));
    } else if (isLinuxConsole()) {
        out.underlineShape = "\033[?2c";
        out.blockShape = "\033[?4c"; // the lower half, as under DOS
        out.defaultShape = "\033[?0c";
    }
}

} // namespace

const char* terminfoString(const char* name) {
    const char* text = tigetstr(name);
    return text == nullptr || text == reinterpret_cast<const char*>(-1) ? nullptr : text;
}

void prepareTerminalOutput(ColourMode colours, const std::array<std::string, 256>& glyphs) {
    out = Output{};
    Capabilities& c = out.caps;
    c.cup = capabilityTemplate("cup");
    c.hpa = capabilityTemplate("hpa");
    c.cuf = capabilityTemplate("cuf");
    c.setaf = capabilityTemplate("setaf");
    c.setab = capabilityTemplate("setab");
    c.cuf1 = capabilityText("cuf1");
    c.cub1 = capabilityText("cub1");
    c.cr = capabilityText("cr");
    c.clear = capabilityText("clear");
    c.el = capabilityText("el");
    c.sgr0 = capabilityText("sgr0");
    c.bold = capabilityText("bold");
    c.blink = capabilityText("blink");
    c.rev = capabilityText("rev");
    c.civis = capabilityText("civis");
    c.cnorm = capabilityText("cnorm");
    c.smkx = capabilityText("smkx");
    c.rmkx = capabilityText("rmkx");
    c.bel = capabilityText("bel");
    c.rep = capabilityTemplate("rep");
    c.insertOne = capabilityText("ich1");
    if (c.insertOne.empty()) c.insertOne = expanded(capabilityTemplate("ich"), 1);
    c.smir = capabilityText("smir");
    c.rmir = capabilityText("rmir");
    c.backColourErase = tigetflag("bce") > 0;
    c.autoMargins = tigetflag("am") > 0;
    c.lateWrap = tigetflag("xenl") > 0;
    c.earlyWrap = c.autoMargins && !c.lateWrap;
    out.colours = colours;
    out.glyphs = glyphs;
    for (const ColourPair& pair : colourPairs(colours))
        if (pair.pair >= 0 && static_cast<std::size_t>(pair.pair) < out.pairPens.size())
            out.pairPens[static_cast<std::size_t>(pair.pair)] =
                Pen{static_cast<short>(pair.fg), static_cast<short>(pair.bg)};
    termios modes{};
    if (tcgetattr(STDOUT_FILENO, &modes) == 0)
        out.newlineReturns = (modes.c_oflag & OPOST) != 0 && (modes.c_oflag & ONLCR) != 0;
    prepareCursorShapes();
}

void setTerminalSize(int rows, int columns) {
    out.terminalRows = rows;
    out.terminalColumns = columns;
}

void forgetTerminalContents() {
    out.shownKnown = false;
    out.row = out.column = 0;
}

void enterTerminalScreen() {
    forgetTerminalContents();
    out.penKnown = false;
    out.frame += out.caps.smkx;
    out.cursorOn = -1;
    showCursor(false, false);
    flushFrame();
}

void drawTerminalScreen(const Screen& screen, bool cursorVisible, bool insertMode,
                        bool parkAtCursor) {
    if (!cursorVisible) showCursor(false, false); // before drawing, so it does not flicker
    const bool exactFit = out.terminalRows == screenRows && out.terminalColumns == screenColumns;
    if (!out.shownKnown && exactFit) clearWith(clearingPen(screen));
    if (!out.shownKnown) forgetEveryCell();
    for (int row = 1; row <= screenRows; ++row)
        drawRow(screen, row);
    const int row = std::clamp(screen.row, 1, screenRows);
    const int column = std::clamp(screen.column, 1, screenColumns);
    if (cursorVisible) {
        moveTo(row, column);
        showCursor(true, insertMode);
    } else if (out.caps.civis.empty()) {
        // A cursor that stays where the last glyph went looks like a field waiting for input.
        if (parkAtCursor)
            moveTo(row, column);
        else
            moveTo(screenRows, 1);
    }
    flushFrame();
}

void drawSizeNotice(int rows, int columns) {
    setPen(Pen{});
    showCursor(false, false);
    out.frame += out.caps.clear;
    char first[64];
    std::snprintf(first, sizeof first, "Fenster zu klein: %d x %d", columns, rows);
    const std::string lines[] = {first, "Velmor braucht 80 x 25"};
    for (int i = 0; i < 2 && i < rows; ++i) {
        // Where a glyph in the last cell wraps at once, it would scroll the notice away.
        const int room = out.caps.earlyWrap && i == rows - 1 ? columns - 1 : columns;
        out.frame += expanded(out.caps.cup, i, 0);
        out.frame += lines[i].substr(0, static_cast<std::size_t>(std::max(room, 0)));
    }
    out.shownKnown = false; // the screen comes back whole
    out.row = out.column = 0;
    flushFrame();
}

std::string leavingSequence(int rows) {
    std::string bytes = out.caps.sgr0;
    bytes += expanded(out.caps.cup, std::min(rows, screenRows) - 1, 0);
    bytes += out.caps.el;
    bytes += out.caps.cnorm + out.caps.rmkx + out.defaultShape;
    return bytes;
}

void leaveTerminalScreen(int rows) {
    out.frame += leavingSequence(rows);
    writeAll(out.frame, Patience::restore);
    out.frame.clear();
    forgetTerminalState();
}

void ringTerminalBell() {
    if (!writeAll(out.caps.bel)) forgetTerminalState();
}

void openTerminalWriter() {
    closeTerminalWriter();
    const char* name = ttyname(STDOUT_FILENO);
    const int fd = name == nullptr ? -1 : open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return; // standard output it is: a wait there still ends on a signal
    out.fd = fd;
    out.ownDescriptor = true;
}

void closeTerminalWriter() {
    if (out.ownDescriptor) close(out.fd);
    out.fd = STDOUT_FILENO;
    out.ownDescriptor = false;
}

} // namespace velmor::console
