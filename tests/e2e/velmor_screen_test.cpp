// SPDX-License-Identifier: GPL-3.0-or-later
// The real program's form as terminals show it: the golden screen of the headless tests cell by
// cell, the colours each terminal can give, the locale without UTF-8, and resizing.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "pty_session.h"
#include "velmor_session.h"

using namespace velmor::console;

namespace {

// The function-key texts of the headless form tests, so that the legend is theirs.
const std::string goldenIni = "$DPATH=C:\\UPLOAD\r\n"
                              "$F02=Hallo\r\n"
                              "$F03=Q0ABC @ Q0BX\r\n"
                              "$F04=Vy 73 es 55 gn\r\n"
                              "$F06=de Q0ABC k 73 .\r\n"
                              "$F10=ALL\r\n"
                              "Q0BOX;>;>;Titel:;B;>\r\n";

// Reads the golden file byte for byte. A file that cannot be opened gives an empty string instead
// of an error, so the caller has to check for that before comparing.
std::string goldenScreen() {
    const auto path =
        std::filesystem::path(VELMOR_TESTS_DIR) / "form" / "golden" / "mainform_legend.txt";
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Rows in the form of describeRows with the glyphs of one row, from `column` on, replaced by
// `ascii`.
std::string withGlyphs(const std::string& rows, int row, int column, const std::string& ascii) {
    // Each row starts with its number in two digits and a space, so the prefix is three bytes
    // long: "02 " for row 2.
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "%02d ", row);
    // Row 1 has no line end before it, so it starts at 0. For other rows the + 1 steps over the
    // line end that was matched. If the row is missing, npos + 1 wraps to 0, and the prefix
    // comparison on the next line then fails, so the text comes back unchanged.
    std::size_t at = row == 1 ? 0 : rows.find(std::string("\n") + prefix) + 1;
    if (at == std::string::npos || rows.compare(at, 3, prefix) != 0) return rows;
    at += 3;
    // Steps to the start of the next UTF-8 character: always one byte, then past any continuation
    // bytes (10xxxxxx). A box-drawing glyph of three bytes thus counts as one column, as it does
    // on the screen.
    const auto nextGlyph = [&rows](std::size_t i) {
        do
            ++i;
        while (i < rows.size() && (static_cast<unsigned char>(rows[i]) & 0xC0) == 0x80);
        return i;
    };
    // Columns count from 1, so column 71 skips 70 glyphs and column 1 skips none.
    for (int skipped = 1; skipped < column; ++skipped)
        at = nextGlyph(at);
    std::string out = rows.substr(0, at);
    std::size_t rest = at;
    // Drops as many glyphs as `ascii` has bytes, which keeps the row's width only because each
    // ASCII byte fills one cell.
    for (std::size_t i = 0; i < ascii.size(); ++i)
        rest = nextGlyph(rest);
    return out + ascii + rows.substr(rest);
}

// Sets only the looks and leaves the glyph at its default, so the result is meant for comparing
// field by field, not as a whole cell.
PtyCell cellWith(int fg, int bg, bool bold, bool blink = false) {
    PtyCell cell;
    cell.fg = fg;
    cell.bg = bg;
    cell.bold = bold;
    cell.blink = blink;
    return cell;
}

} // namespace

// Two renderers, one source of truth: every cell of the golden screen, but for the date, which is
// today's.
TEST(VelmorScreen, TheFormMatchesTheGoldenScreenCellForCell) {
    const std::string golden = goldenScreen();
    ASSERT_FALSE(golden.empty());
    for (const char* term : {"xterm-256color", "linux"}) { // 16 colours; 8 with bold
        SCOPED_TRACE(term);
        ScratchDrive drive(goldenIni);
        PtySession s;
        // Taken before the program starts, and its counterpart after the screen was read, so the
        // date the program drew must be one of the two.
        const std::string dayBefore = todayOnTheForm();
        START_SESSION(s, velmorOn(drive, term));
        ASSERT_TRUE(waitForField(s, 4, 28));
        const std::string shown = describeRows(ptyScreen(s), 1, 25);
        const std::string dayAfter = todayOnTheForm(); // the run may straddle midnight
        // The golden file holds a fixed date at row 2, column 71. It is overwritten with today's
        // before comparing, and every other cell must match as it stands.
        const bool same = shown == withGlyphs(golden, 2, 71, dayBefore) ||
                          shown == withGlyphs(golden, 2, 71, dayAfter);
        EXPECT_TRUE(same) << "shown:\n"
                          << shown << "golden, today " << dayAfter << ":\n"
                          << withGlyphs(golden, 2, 71, dayAfter);
    }
}

TEST(VelmorScreen, ColoursAsEachTerminalCanShowThem) {
    // The numbers in `what` are foreground/background in the PC text-mode order, where blue is bit
    // 0 and red is bit 2. Terminal palettes have these two bits the other way round, so "frame
    // 14/1" is expected below as 11 on 4: 1110 becomes 1011, and 001 becomes 100.
    struct Sample {
        int row, column;
        const char* what;
    };
    const Sample samples[] = {
        {1, 1, "frame 14/1"},     {2, 3, "title 10/1"},       {4, 3, "caption 11/1"},
        {4, 28, "field 15/1"},    {16, 4, "key letter 11/1"}, {21, 62, "picker hint 13/0"},
        {23, 2, "key label 4/3"}, {23, 21, "key text 0/3"},   {25, 1, "row 25 7/0"},
    };
    struct Case {
        const char* term;
        std::vector<PtyCell> looks; // per sample: palette indexes, bold
    };
    // The looks stand in the order of `samples`, nine for each terminal, and are paired by index
    // alone: a new sample needs a new entry in both lists. On eight colours a bright index loses 8
    // and gains bold, so 11 becomes 3 in bold.
    const Case cases[] = {
        // Sixteen colours: the bright ones by their own index, no bold.
        {"xterm-256color",
         {cellWith(11, 4, false), cellWith(10, 4, false), cellWith(14, 4, false),
          cellWith(15, 4, false), cellWith(14, 4, false), cellWith(13, 0, false),
          cellWith(1, 6, false), cellWith(0, 6, false), cellWith(7, 0, false)}},
        // Eight colours: the base colour in bold.
        {"linux",
         {cellWith(3, 4, true), cellWith(2, 4, true), cellWith(6, 4, true), cellWith(7, 4, true),
          cellWith(6, 4, true), cellWith(5, 0, true), cellWith(1, 6, false), cellWith(0, 6, false),
          cellWith(7, 0, false)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        ScratchDrive drive(goldenIni);
        PtySession s;
        START_SESSION(s, velmorOn(drive, c.term));
        ASSERT_TRUE(waitForField(s, 4, 28));
        for (std::size_t i = 0; i < std::size(samples); ++i) {
            const PtyCell cell = ptyCell(s, samples[i].row, samples[i].column);
            const PtyCell& want = c.looks[i];
            EXPECT_EQ(cell.fg, want.fg) << samples[i].what;
            EXPECT_EQ(cell.bg, want.bg) << samples[i].what;
            EXPECT_EQ(cell.bold, want.bold) << samples[i].what;
            EXPECT_FALSE(cell.blink) << samples[i].what;
        }
        // A call VELMOR.INI lacks: the reason in the field's colours, the call asked again.
        sendBytes(s, "NOBOX\r\r");
        // Column 33 is 28 plus the five letters of NOBOX: the refused call stays in the field with
        // the cursor behind it.
        ASSERT_TRUE(waitForField(s, 4, 33));
        // Stops here if the message is not in these 19 cells, since the loop below would otherwise
        // judge the colours of some other text.
        ASSERT_EQ(cellsText(s, 21, 3, 21), "BoxenCall nicht in ");
        for (int column = 3; column <= 21; ++column) {
            const PtyCell cell = ptyCell(s, 21, column);
            // Entry 3 is the sample taken inside the input field, "field 15/1".
            EXPECT_EQ(cell.fg, c.looks[3].fg) << column;
            EXPECT_EQ(cell.bg, c.looks[3].bg) << column;
            EXPECT_EQ(cell.bold, c.looks[3].bold) << column;
            EXPECT_FALSE(cell.blink) << column;
        }
        sendBytes(s, "\x03");
        ASSERT_TRUE(waitForExit(s));
        // 130 is 128 + 2, the shell's convention for a program ended by SIGINT.
        EXPECT_EQ(exitCode(s), 130);
        expectTerminalRestored(s, c.term);
    }
}

TEST(VelmorScreen, WithoutUtf8TheFormIsDrawnInAsciiAndTakesKeys) {
    struct Case {
        const char* what;
        const char* lcAll; // "" leaves LC_ALL unset
        std::vector<std::string> environment;
    };
    for (const Case& c : {Case{"LC_ALL=C", "C", {}}, Case{"LANG=C", "", {"LANG=C"}}}) {
        SCOPED_TRACE(c.what);
        ScratchDrive drive;
        PtyOptions options = velmorOn(drive);
        options.locale = c.lcAll;
        // LC_ALL outranks LANG, so LANG=C can only take effect in the case that leaves LC_ALL
        // unset.
        options.environment.insert(options.environment.end(), c.environment.begin(),
                                   c.environment.end());
        PtySession s;
        START_SESSION(s, options);
        ASSERT_TRUE(waitForField(s, 4, 28));
        // Accepts any of the three ASCII frame characters, so the loops below prove that the lines
        // are unbroken but not which character stands at a corner or crossing.
        const auto expectFrame = [&s](int row, int column) {
            const std::string glyph = ptyCell(s, row, column).glyph;
            EXPECT_TRUE(glyph == "+" || glyph == "-" || glyph == "|")
                << "row " << row << ", column " << column << ": \"" << glyph << "\"";
        };
        for (int column = 1; column <= 80; ++column)
            for (int row : {1, 3, 5, 7, 22})
                expectFrame(row, column);
        for (int row = 2; row <= 21; ++row) {
            expectFrame(row, 1);
            expectFrame(row, 80);
        }
        // The divider between the left part and the picker, which begins in column 61.
        for (int row = 6; row <= 21; ++row)
            expectFrame(row, 60);
        // Pins exact characters where the loops do not: a corner, twelve dashes, and a junction in
        // column 14.
        EXPECT_EQ(cellsText(s, 1, 1, 14), "+------------+");
        EXPECT_TRUE(screenContains(s, "| Datenubertragung zu Box: _____________"));
        EXPECT_TRUE(screenContains(s, "(T)ext oder (B)inar    : _"));
        EXPECT_EQ(cellsText(s, 21, 61, 79), " PgUp PgDw ESC ^ v ");

        sendBytes(s, "q0box\r");
        ASSERT_TRUE(waitForField(s, 4, 64));
        EXPECT_EQ(cellsText(s, 4, 28, 32), "Q0BOX");
        sendBytes(s, "q0abc");
        // While it is being typed the call keeps its small letters; the capitals appear only after
        // Enter, as checked further down. The echo arrives some time after the keys are sent,
        // hence the wait.
        ASSERT_TRUE(waitUntil(s, [](const PtySession& session) {
            return cellsText(session, 4, 64, 68) == "q0abc";
        })) << "typing is not echoed";
        sendBytes(s, "\r");
        ASSERT_TRUE(waitForField(s, 6, 28));
        EXPECT_EQ(cellsText(s, 4, 64, 68), "Q0ABC");
        sendBytes(s, "\x03");
        ASSERT_TRUE(waitForExit(s));
        EXPECT_EQ(exitCode(s), 130);
        expectTerminalRestored(s);
    }
}

// Nothing goes into a field unseen: while the notice shows, a key rings and is dropped, and
// Ctrl+C still ends the run.
TEST(VelmorScreen, AfterASmallWindowEverythingIsDrawnAgainAndNoKeyIsTakenUnseen) {
    ScratchDrive drive(goldenIni);
    PtySession s;
    START_SESSION(s, velmorOn(drive));
    ASSERT_TRUE(waitForField(s, 4, 28));
    sendBytes(s, "AB");
    ASSERT_TRUE(waitForField(s, 4, 30));
    // The snapshot includes the typed "AB", so matching it later also proves that the field's
    // content survived the small window.
    const std::string before = describeRows(ptyScreen(s), 1, 25);

    // The helper takes rows before columns, while the notice names the width first: 20, 60 shows
    // as "60 x 20".
    resizeSession(s, 20, 60);
    ASSERT_TRUE(waitForText(s, "Fenster zu klein: 60 x 20"));
    ASSERT_TRUE(waitForText(s, "Velmor braucht 80 x 25"));
    EXPECT_FALSE(screenContains(s, "Datenübertragung"));
    const int bells = s.bells;
    // Four keys, so four bells: C, D, Backspace and Enter. Had they been taken, the last two would
    // have deleted a letter and left the field.
    sendBytes(s, "CD\x7f\r");
    ASSERT_TRUE(
        waitUntil(s, [bells](const PtySession& session) { return session.bells == bells + 4; }))
        << "bells: " << s.bells - bells;
    resizeSession(s, 22, 70);
    ASSERT_TRUE(waitForText(s, "Fenster zu klein: 70 x 22"));

    // Exactly the smallest size that is accepted, so the form has to come back.
    resizeSession(s, 25, 80);
    const bool redrawn = waitUntil(s, [&before](const PtySession& session) {
        return describeRows(ptyScreen(session), 1, 25) == before;
    });
    EXPECT_TRUE(redrawn) << "shown:\n"
                         << describeRows(ptyScreen(s), 1, 25) << "wanted:\n"
                         << before;
    EXPECT_EQ(ptyCursor(s).row, 4);
    EXPECT_EQ(ptyCursor(s).column, 30);

    sendBytes(s, "E\r");
    ASSERT_TRUE(waitForField(s, 4, 64));
    // E follows AB directly: neither C nor D was stored for later, and the Backspace removed
    // nothing. Ten underscores fill the field to its 13 cells.
    EXPECT_EQ(cellsText(s, 4, 28, 40), "ABE__________");

    // One row short is already too small, and here Ctrl+C has to work while the notice covers the
    // form.
    resizeSession(s, 24, 80);
    ASSERT_TRUE(waitForText(s, "Fenster zu klein: 80 x 24"));
    sendBytes(s, "\x03");
    ASSERT_TRUE(waitForExit(s));
    EXPECT_EQ(exitCode(s), 130);
}

// A terminal that something else wrote over: Ctrl+L draws the screen again, and types nothing.
TEST(VelmorScreen, CtrlLDrawsTheScreenAgain) {
    ScratchDrive drive(goldenIni);
    PtySession s;
    START_SESSION(s, velmorOn(drive));
    ASSERT_TRUE(waitForField(s, 4, 28));
    sendBytes(s, "AB");
    ASSERT_TRUE(waitForField(s, 4, 30));
    const std::string before = describeRows(ptyScreen(s), 1, 25);
    const std::string scribble = "\033[2J\033[5;5Hwall: system going down";
    // Goes straight into the terminal emulator, so the program does not know that its screen was
    // cleared and the cursor moved.
    vterm_input_write(s.vt, scribble.data(), scribble.size());
    // Without this check the test could pass with no redraw at all, if the scribble had changed
    // nothing.
    ASSERT_NE(describeRows(ptyScreen(s), 1, 25), before);
    sendBytes(s, "\x0c");
    const bool redrawn = waitUntil(s, [&before](const PtySession& session) {
        // The cursor is compared too, because the scribble left it on row 5.
        return describeRows(ptyScreen(session), 1, 25) == before && ptyCursor(session).row == 4 &&
               ptyCursor(session).column == 30;
    });
    EXPECT_TRUE(redrawn) << "shown:\n" << describeRows(ptyScreen(s), 1, 25);
    EXPECT_EQ(s.bells, 0);
    sendBytes(s, "\r");
    ASSERT_TRUE(waitForField(s, 4, 64));
    EXPECT_EQ(cellsText(s, 4, 28, 40), "AB___________");
}

// A terminal larger than 80 x 25 keeps what it showed outside the screen, before and after the
// run: nothing there is cleared or coloured (the prompt's row alone is cleared at the end).
TEST(VelmorScreen, ALargerTerminalKeepsItsCellsOutsideTheScreen) {
    ScratchDrive drive(goldenIni);
    PtyOptions options = velmorOn(drive);
    options.rows = 40;
    options.cols = 100;
    // Every cell of the terminal holds an "x" before Velmor starts.
    options.args = {"-c",
                    "i=1; while [ $i -le 40 ]; do printf '%100s' '' | tr ' ' x; "
                    "[ $i -lt 40 ] && printf '\\r\\n'; i=$((i+1)); done; exec \"$0\"",
                    options.program};
    // Must come after `args` has taken the program's path, which the script receives as $0. The
    // exec then replaces the shell with Velmor in the same process, so the exit code read below is
    // Velmor's own. The script prints no line end after row 40, which would scroll the terminal.
    options.program = "/bin/sh";
    PtySession s;
    START_SESSION(s, options);
    ASSERT_TRUE(waitForField(s, 4, 28));
    // Counts the cells instead of expecting each one, so a failure gives one line and not up to
    // 2,000. Passing 0 as `clearedRow` exempts no row, as rows start at 1.
    const auto expectOutsideKept = [&s](int clearedRow) {
        int kept = 0, outside = 0;
        for (int row = 1; row <= 40; ++row)
            for (int column = 1; column <= 100; ++column) {
                if ((row <= 25 && column <= 80) || row == clearedRow) continue;
                ++outside;
                const PtyCell cell = ptyCell(s, row, column);
                // The shell printed the x without any colour, which reads as -1 here; a cell that
                // was rewritten or merely coloured no longer counts as kept.
                kept += cell.glyph == "x" && cell.fg == -1 && cell.bg == -1 ? 1 : 0;
            }
        EXPECT_EQ(kept, outside);
    };
    expectOutsideKept(0);
    // The frame's corners show that the form was really drawn, since the check of the outside
    // would also pass if nothing had been.
    EXPECT_EQ(ptyCell(s, 1, 1).glyph, "\u2554");
    EXPECT_EQ(ptyCell(s, 22, 80).glyph, "\u255d");
    sendBytes(s, "\x03");
    ASSERT_TRUE(waitForExit(s));
    EXPECT_EQ(exitCode(s), 130);
    // Row 25 is left out over its full width, so its columns 81 to 100 may be blank and 1,980
    // cells remain to be checked.
    expectOutsideKept(25);
    EXPECT_EQ(ptyCell(s, 22, 80).glyph, "\u255d") << "the last screen stays";
}
