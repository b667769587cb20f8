// SPDX-License-Identifier: GPL-3.0-or-later
// The byte stream the screen writer sends, played on a model of a terminal that wraps at once
// after its last column where terminfo says so (am without xenl). The emulators of the end-to-end
// tests all wrap late, so only this model sees a form scrolled by its own bottom-right cell.
#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "console/screen.h"
#include "console/terminal_output.h"
#include "console/terminal_tables.h"
#include "e2e/probe/probe_screens.h"
#include "platform/cp437.h"

// Must come before the curses headers: it stops ncurses from defining function-like macros such as
// move and clear, which would replace equal names in C++ code.
#define NCURSES_NOMACROS 1
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

using namespace velmor::platform;
using namespace velmor::console;

namespace {

// An ECMA-48 terminal of 80 x 25 cells that knows the motions, erasures, repeat and insertion
// the screen writer uses. Attributes are skipped: only where each glyph lands is checked.
struct WrapModel {
    // These two hold terminfo's am and xenl. Without am the cursor stays in column 80; with both,
    // the wrap waits for the next glyph.
    bool autoMargins = false;
    bool lateWrap = false;
    std::array<std::array<char, screenColumns>, screenRows> cells{};
    int row = 1, col = 1;
    bool pending = false;   // xenl: column 80 written, the wrap waits
    bool inserting = false; // insert mode (CSI 4 h)
    char last = ' ';        // what REP repeats
    int scrolls = 0;        // writes that moved the whole screen up
    std::string unknown;    // sequences the model does not know
};

// Modes, the last glyph, the scroll count and the unknown list are kept, so a form feed in
// mid-stream can't hide an earlier scroll.
void clearModel(WrapModel& m) {
    for (auto& r : m.cells)
        r.fill(' ');
    m.row = m.col = 1;
    m.pending = false;
}

void lineFeed(WrapModel& m) {
    if (m.row < screenRows) {
        ++m.row;
        return;
    }
    // On the bottom row the contents move instead of the cursor. Going from the top down reads
    // each row before it is overwritten; row 1 is lost.
    ++m.scrolls;
    for (int r = 1; r < screenRows; ++r)
        m.cells[static_cast<std::size_t>(r - 1)] = m.cells[static_cast<std::size_t>(r)];
    m.cells[screenRows - 1].fill(' ');
}

void putGlyphOnModel(WrapModel& m, char glyph) {
    // A waiting wrap is carried out before line is bound, because it changes the row: after 80
    // glyphs in row 3, the next lands in row 4, column 1.
    if (m.pending) {
        m.pending = false;
        m.col = 1;
        lineFeed(m);
    }
    auto& line = m.cells[static_cast<std::size_t>(m.row - 1)];
    // Shifts from the right end so that no cell is lost before it is copied. With Z in column 79,
    // inserting Y there pushes Z into column 80, and the corner is filled without a wrap.
    if (m.inserting)
        for (int c = screenColumns; c > m.col; --c)
            line[static_cast<std::size_t>(c - 1)] = line[static_cast<std::size_t>(c - 2)];
    line[static_cast<std::size_t>(m.col - 1)] = glyph;
    m.last = glyph;
    if (m.col < screenColumns) {
        ++m.col;
    } else if (m.autoMargins && m.lateWrap) {
        m.pending = true;
    } else if (m.autoMargins) {
        // The glyph is already stored, so at row 25, column 80 the line feed carries it up to row
        // 24 and counts a scroll.
        m.col = 1;
        lineFeed(m);
    }
}

// Zero counts as missing: CSI H arrives as {0} and goes to row 1, column 1.
int parameter(const std::vector<int>& params, std::size_t i, int fallback) {
    return i < params.size() && params[i] > 0 ? params[i] : fallback;
}

void playControl(WrapModel& m, char final, const std::string& lead, const std::vector<int>& p) {
    // Motions stop at the edges and never scroll: 5 down from row 24 ends on row 25. They also
    // cancel a waiting wrap.
    const auto to = [&m](int r, int c) {
        m.row = std::clamp(r, 1, screenRows);
        m.col = std::clamp(c, 1, screenColumns);
        m.pending = false;
    };
    auto& line = m.cells[static_cast<std::size_t>(m.row - 1)];
    if (!lead.empty()) return; // private modes: keypad, cursor
    switch (final) {
    case 'H':
    case 'f': to(parameter(p, 0, 1), parameter(p, 1, 1)); break;
    case 'A': to(m.row - parameter(p, 0, 1), m.col); break;
    case 'B': to(m.row + parameter(p, 0, 1), m.col); break;
    case 'C': to(m.row, m.col + parameter(p, 0, 1)); break;
    case 'D': to(m.row, m.col - parameter(p, 0, 1)); break;
    case 'G':
    case '`': to(m.row, parameter(p, 0, 1)); break;
    case 'd': to(parameter(p, 0, 1), m.col); break;
    case 'b':
        // Repeats wrap and scroll like sent glyphs: 6 of them from column 75 of row 25 fill column
        // 80 and can scroll the screen.
        for (int i = 0; i < parameter(p, 0, 1); ++i)
            putGlyphOnModel(m, m.last);
        break;
    case '@':
        for (int i = 0; i < parameter(p, 0, 1); ++i) {
            for (int c = screenColumns; c > m.col; --c)
                line[static_cast<std::size_t>(c - 1)] = line[static_cast<std::size_t>(c - 2)];
            line[static_cast<std::size_t>(m.col - 1)] = ' ';
        }
        m.pending = false;
        break;
    case 'J':
        if (parameter(p, 0, 0) == 0)
            for (int r = m.row; r <= screenRows; ++r)
                for (int c = r == m.row ? m.col : 1; c <= screenColumns; ++c)
                    m.cells[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)] = ' ';
        else
            for (auto& r : m.cells)
                r.fill(' ');
        break;
    case 'K':
        for (int c = m.col; c <= screenColumns; ++c)
            line[static_cast<std::size_t>(c - 1)] = ' ';
        break;
    case 'h':
    case 'l':
        if (parameter(p, 0, 0) == 4) m.inserting = final == 'h';
        break;
    case 'm':
    case 'q': break; // attributes, cursor shape
    default: m.unknown += std::string("CSI ") + final + " ";
    }
}

void play(WrapModel& m, const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char b = bytes[i];
        if (b == '\033' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            i += 2;
            std::string lead;
            while (i < bytes.size() && (bytes[i] == '?' || bytes[i] == '=' || bytes[i] == '>'))
                lead += bytes[i++];
            // The first zero gives the digits a number to build on: 12;5H makes 1, then 12, then a
            // new 0 that becomes 5, so H goes to row 12, column 5.
            std::vector<int> params{0};
            while (i < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[i])) ||
                                        bytes[i] == ';' || bytes[i] == ' ')) {
                if (bytes[i] == ';')
                    params.push_back(0);
                else if (bytes[i] != ' ')
                    params.back() = params.back() * 10 + (bytes[i] - '0');
                ++i;
            }
            if (i < bytes.size()) playControl(m, bytes[i], lead, params);
        } else if (b == '\033') {
            if (i + 1 < bytes.size() && (bytes[i + 1] == '(' || bytes[i + 1] == ')'))
                i += 2;
            else
                ++i; // keypad modes and the like
        } else if (b == '\r') {
            m.col = 1;
            m.pending = false;
        } else if (b == '\n') {
            lineFeed(m);
            m.pending = false;
        } else if (b == '\b') {
            m.col = std::max(1, m.col - 1);
            m.pending = false;
        } else if (b == '\f') {
            clearModel(m); // sun's clear
        } else if (static_cast<unsigned char>(b) >= 32) {
            putGlyphOnModel(m, b);
        }
    }
}

// What the writer sends while `draw` runs, caught from standard output.
template <class Draw> std::string captured(Draw draw) {
    // Text still buffered must reach the real output first, or it would land in the file and be
    // played as the writer's.
    std::fflush(stdout);
    std::FILE* file = std::tmpfile();
    const int saved = dup(STDOUT_FILENO);
    dup2(fileno(file), STDOUT_FILENO);
    draw();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string bytes;
    // The duplicated descriptor shares the file's offset, which stands behind the written bytes,
    // so reading has to start over.
    std::rewind(file);
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file))
        bytes += static_cast<char>(c);
    std::fclose(file);
    return bytes;
}

// The model gives each printable byte one cell, so every glyph has to be a single byte.
std::array<std::string, 256> asciiGlyphs() {
    std::array<std::string, 256> glyphs;
    for (int byte = 0; byte < 256; ++byte)
        glyphs[static_cast<std::size_t>(byte)] =
            std::string(1, asciiForByte(static_cast<unsigned char>(byte)));
    return glyphs;
}

std::string modelRows(const WrapModel& m) {
    std::string text;
    for (const auto& r : m.cells)
        text += std::string(r.begin(), r.end()) + "\n";
    return text;
}

std::string screenRowsAsAscii(const Screen& s, ColourMode colours) {
    std::string text;
    for (int r = 1; r <= screenRows; ++r) {
        for (int c = 1; c <= screenColumns; ++c) {
            const Cell& cell = cellAt(s, r, c);
            // A cell whose look is blank is expected as a space whatever character it holds, such
            // as black on black.
            text += lookForCell(cell, colours).blank ? ' ' : asciiForByte(cell.ch);
        }
        text += "\n";
    }
    return text;
}

} // namespace

TEST(TerminalOutput, TheBottomRightCellNeverWrapsAndIsDrawnWhereTheTerminalCanInsert) {
    Screen form; // a blue form with a grey status row: row 25 ends in a run of blanks
    for (int r = 1; r <= screenRows; ++r)
        for (int c = 1; c <= screenColumns; ++c)
            cellAt(form, r, c) = Cell{' ', 15, static_cast<unsigned char>(r == 25 ? 7 : 1)};
    putProbeText(form, 25, 1, "F1 Hilfe", 0, 7);
    Screen corner = form; // then only the last cell changes, in another colour
    cellAt(corner, 25, 80) = Cell{'Z', 14, 4};
    Screen back = corner; // and the cell before it
    cellAt(back, 25, 79) = Cell{'Y', 14, 2};
    // The model keeps its state between steps, so each screen is checked on top of what the one
    // before left. The last step puts both changed cells back.
    const Screen steps[] = {probeGlyphScreen(), form, corner, back, form};

    for (const char* term :
         {"ansi", "sun", "cons25", "vt100", "xterm-mono", "xterm", "xterm-256color", "linux",
          "screen", "screen-256color", "tmux-256color", "rxvt"}) {
        SCOPED_TRACE(term);
        int error = 0;
        // With an error pointer, setupterm returns a failure for an unknown terminal instead of
        // ending the program.
        ASSERT_EQ(setupterm(term, STDERR_FILENO, &error), OK);
        WrapModel model;
        model.autoMargins = tigetflag("am") > 0;
        model.lateWrap = tigetflag("xenl") > 0;
        clearModel(model);
        // tigetnum gives a negative number for a capability that is absent, hence the test for
        // more than zero.
        const ColourMode colours =
            colourModeFor(tigetnum("colors") > 0, tigetnum("colors"), tigetnum("pairs"));
        prepareTerminalOutput(colours, asciiGlyphs());
        play(model, captured([] { enterTerminalScreen(); }));
        for (const Screen& step : steps) {
            play(model, captured([&step] { drawTerminalScreen(step, false, false); }));
            // The count is not reset between steps, so one scroll also fails the checks of the
            // later ones.
            EXPECT_EQ(model.scrolls, 0) << "the screen moved up";
            EXPECT_EQ(modelRows(model), screenRowsAsAscii(step, colours));
        }
        // Line input in the last cell, and the end.
        Screen typing = form;
        typing.row = 25;
        typing.column = screenColumns;
        play(model, captured([&typing] { drawTerminalScreen(typing, true, false); }));
        EXPECT_EQ(model.row, 25);
        EXPECT_EQ(model.col, screenColumns);
        play(model, captured([] { leaveTerminalScreen(25); }));
        EXPECT_EQ(model.scrolls, 0);
        EXPECT_EQ(model.unknown, "");
        // Frees this terminal's description before the next round's setupterm loads another.
        del_curterm(cur_term);
    }
}

// A notice whose last line reaches the last column of the last row: where a glyph there wraps at
// once it would scroll the notice up, so that cell stays empty.
TEST(TerminalOutput, TheSizeNoticeNeverWritesTheLastCellOfATerminalThatWrapsAtOnce) {
    struct Case {
        const char* term;
        int height, width;
        std::string last; // the notice's last line as written
    };
    const Case cases[] = {
        {"ansi", 2, 22, "Velmor braucht 80 x 2"},
        {"sun", 1, 24, "Fenster zu klein: 24 x "},
        {"ansi", 3, 22, "Velmor braucht 80 x 25"}, // a row to spare
        {"xterm-256color", 2, 22, "Velmor braucht 80 x 25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.term) + " " + std::to_string(c.height));
        int error = 0;
        ASSERT_EQ(setupterm(c.term, STDERR_FILENO, &error), OK);
        prepareTerminalOutput(ColourMode::none, asciiGlyphs());
        const std::string bytes = captured([&c] { drawSizeNotice(c.height, c.width); });
        const std::size_t at = bytes.rfind(c.last);
        ASSERT_NE(at, std::string::npos) << bytes;
        EXPECT_EQ(bytes.substr(at), c.last) << "nothing after it";
        del_curterm(cur_term);
    }
}
