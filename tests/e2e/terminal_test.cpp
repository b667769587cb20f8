// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal console in a pseudo-terminal: what it draws, which keys it hears, and the state it
// leaves the terminal in, on every way of ending.
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>

#include "console/screen.h"
#include "e2e/probe/probe_screens.h"
#include "pty_session.h"

using namespace velmor::console;

using namespace std::chrono_literals;

namespace {

// Runs a probe program in a PtySession under various terminal types and locales, and checks the
// emulated screen, the raw output and what remains after the end. The probe's first argument picks
// its mode: "glyphs" draws a test screen, "keys" logs keys as "ch.scan", "line" edits one line. A
// test first waits for text showing that the probe is ready, then sends keys or signals, then
// waits for the result. Exit status and restored state are read after waitForExit. The sessions
// are local, so a failed ASSERT still ends the probe through the destructor.
PtyOptions probe(std::vector<std::string> args, std::string term = "xterm-256color") {
    PtyOptions options;
    options.program = VELMOR_PROBE_PATH;
    options.args = std::move(args);
    options.term = std::move(term);
    return options;
}

// -1 stands for death by a signal. Ask after waitForExit: before that `status` is 0, which would
// read as a clean exit.
int exitCode(const PtySession& s) {
    return WIFEXITED(s.status) ? WEXITSTATUS(s.status) : -1;
}

// The cursor's own shape is back: the default shape was the last one sent.
bool cursorShapeReset(const PtySession& s) {
    // Looks at the raw output: after the last "default shape" sequence neither underline (4) nor
    // block (2) may follow. Without any such sequence the answer is false.
    const std::size_t reset = s.output.rfind("\x1b[0 q");
    return reset != std::string::npos && s.output.find("\x1b[4 q", reset) == std::string::npos &&
           s.output.find("\x1b[2 q", reset) == std::string::npos;
}

// What the terminal must look like once the program is gone, however it went.
void expectTerminalRestored(PtySession& s) {
    // Call it after waitForExit, which reads the program's last bytes, and while the session is
    // open, because the settings come from the slave. EXPECT rather than ASSERT reports everything
    // left wrong in one run.
    EXPECT_TRUE(sameSettings(ptySettings(s), s.initial)) << "tty settings changed";
    EXPECT_TRUE(s.cursorVisible);
    EXPECT_FALSE(applicationCursorKeys(s)) << "keypad transmit mode left on";
    EXPECT_FALSE(s.altScreen);
}

// An 8-colour terminal has no pair for black on black: black is drawn as a blank, grey as
// light grey.
Screen asEightColoursShowIt(Screen s) {
    for (auto& row : s.cells)
        for (Cell& cell : row)
            if ((cell.fg & 7) == 0 && cell.bg == 0) {
                // Foreground 0 or 16 is real black and turns blank; 8 or 24 is grey and keeps its
                // glyph.
                if ((cell.fg & 15) == 0) cell.ch = ' ';
                // Bit 16, the blink, is kept: 8 becomes 7 and 24 becomes 23.
                cell.fg = static_cast<unsigned char>((cell.fg & 16) | 7);
            }
    return s;
}

// The rows are joined without a separator, so a log entry that wraps at the right edge reads on as
// one. Blanks at the end are cut so that the result can be compared with a plain string.
std::string keyLog(const PtySession& s) {
    std::string log;
    for (int row = 3; row <= 24; ++row)
        log += ptyRowText(s, row);
    while (!log.empty() && log.back() == ' ')
        log.pop_back();
    return log;
}

} // namespace

TEST(TerminalScreen, EveryGlyphAndColourArrivesAndStaysAfterTheEnd) {
    struct Case {
        const char* term; // 256 colours, or 8 colours with bold for the bright ones
        const char* locale;
        bool eightColours;
    };
    for (const Case& c : {Case{"xterm-256color", "C.UTF-8", false}, Case{"xterm", "C.UTF-8", true},
                          Case{"xterm-256color", "de_DE.UTF-8", false}}) { // not installed
        SCOPED_TRACE(std::string(c.term) + " " + c.locale);
        PtyOptions options = probe({"glyphs"}, c.term);
        options.locale = c.locale;
        PtySession s;
        START_SESSION(s, options);
        // The expected screen comes from the probe's own model, altered for eight colours where
        // needed. Comparing the descriptions covers glyphs and colours together.
        const Screen model = probeGlyphScreen();
        const Screen shown = c.eightColours ? asEightColoursShowIt(model) : model;
        const std::string expected = describeRows(shown, 1, 25);
        const bool drawn = waitUntil(s, [&](const PtySession& session) {
            return describeRows(ptyScreen(session), 1, 25) == expected;
        });
        // The screen is read again here, so the message shows the state at the deadline.
        EXPECT_TRUE(drawn) << "shown:\n"
                           << describeRows(ptyScreen(s), 1, 25) << "wanted:\n"
                           << expected;
        EXPECT_FALSE(s.cursorVisible);
        EXPECT_FALSE(s.altScreen);
        EXPECT_EQ(s.bells, 0); // byte 7 is a glyph here, not a bell

        // Any key ends the glyph screen. From here on the test is about what stays behind.
        sendBytes(s, "x");
        ASSERT_TRUE(waitForExit(s));
        EXPECT_EQ(exitCode(s), 0);
        // Row 25 is left out: it is handed back blank, with the cursor at its start, as the next
        // checks require.
        EXPECT_EQ(describeRows(ptyScreen(s), 1, 24), describeRows(shown, 1, 24))
            << "the last screen must stay";
        EXPECT_EQ(ptyRowText(s, 25), std::string(80, ' '));
        EXPECT_EQ(ptyCursor(s).row, 25);
        EXPECT_EQ(ptyCursor(s).column, 1);
        expectTerminalRestored(s);
    }
}

TEST(TerminalScreen, WithoutUtf8TheGlyphsBecomeAsciiLookAlikes) {
    PtyOptions options = probe({"glyphs"});
    options.locale = "C";
    PtySession s;
    START_SESSION(s, options);
    ASSERT_TRUE(waitForText(s, "Ende mit einer Taste"));
    // The text can appear while other cells are still to come, so the test also waits until the
    // output stops.
    ASSERT_TRUE(waitForQuiet(s));
    // The probe draws 32 glyphs to a row from row 3 on, in every second column. Byte 0xC9 is 201:
    // 201 / 32 = 6 gives row 9, and the remainder 9 gives column 19.
    const auto glyphOf = [&s](int byte) {
        return ptyCell(s, 3 + byte / 32, 1 + (byte % 32) * 2).glyph;
    };
    const std::pair<int, const char*> cases[] = {
        {0xC9, "+"}, {0xCD, "-"}, {0xBA, "|"}, {0x81, "u"}, {0x84, "a"}, {0x8E, "A"},
        {0xE1, "s"}, {0x18, "^"}, {0x19, "v"}, {0x00, " "}, {'A', "A"},  {0x7E, "~"},
    };
    for (const auto& [byte, ascii] : cases)
        EXPECT_EQ(glyphOf(byte), ascii) << "byte " << byte;
    // Covers all 256 bytes, not just the samples above: each must show as one printable ASCII
    // character. The size is asserted first because glyph[0] is read next.
    for (int byte = 0; byte < 256; ++byte) {
        const std::string glyph = glyphOf(byte);
        ASSERT_EQ(glyph.size(), 1u) << "byte " << byte;
        EXPECT_TRUE(glyph[0] >= 32 && glyph[0] < 127) << "byte " << byte;
    }
}

TEST(TerminalScreen, WithoutColoursTheHighlightIsReversed) {
    PtySession s;
    START_SESSION(s, probe({"glyphs"}, "vt100"));
    ASSERT_TRUE(waitForText(s, "Ende mit einer Taste"));
    ASSERT_TRUE(waitForQuiet(s));
    // The colour table has one row per background, counted from row 12, and one foreground every
    // three columns. Brown is background 6, so row 18; blue is row 13; foreground 5 stands in
    // column 16.
    for (int fg = 0; fg < 16; ++fg) {
        const int column = 1 + fg * 3;
        EXPECT_TRUE(ptyCell(s, 12 + 6, column).reverse) << "on brown, fg " << fg;
        EXPECT_FALSE(ptyCell(s, 12 + 1, column).reverse) << "on blue, fg " << fg;
        const PtyCell cell = ptyCell(s, 12 + 1, column);
        EXPECT_EQ(cell.glyph, "X");
        EXPECT_EQ(cell.fg, -1) << "no colour may be sent";
        EXPECT_EQ(cell.bg, -1);
    }
}

TEST(TerminalScreen, WithoutCivisTheHiddenCursorWaitsAtRow25Column1) {
    for (const char* term : {"vt100", "ansi", "xterm-mono"}) {
        SCOPED_TRACE(term);
        PtySession s;
        START_SESSION(s, probe({"glyphs"}, term));
        ASSERT_TRUE(waitForText(s, "Ende mit einer Taste"));
        // The cursor moves about while the screen is drawn; its position means something once the
        // output has stopped.
        ASSERT_TRUE(waitForQuiet(s));
        EXPECT_EQ(ptyCursor(s).row, 25);
        EXPECT_EQ(ptyCursor(s).column, 1);
    }
}

TEST(TerminalScreen, OnlyChangedCellsAreSent) {
    PtySession s;
    START_SESSION(s, probe({"keys"}));
    ASSERT_TRUE(waitForText(s, "Tasten: 0"));
    ASSERT_TRUE(waitForQuiet(s));
    // Taken after the first drawing has settled, so the difference counts just the bytes sent for
    // one key: its log entry and the new counter.
    const std::size_t before = s.output.size();
    sendBytes(s, "a");
    ASSERT_TRUE(waitForText(s, "Tasten: 1"));
    ASSERT_TRUE(waitForQuiet(s));
    EXPECT_LT(s.output.size() - before, 120u); // a redrawn screen would be thousands
}

TEST(TerminalKeys, SequencesOfEachTerminalBecomePcKeys) {
    struct Case {
        const char* term;
        std::vector<std::pair<std::string, std::string>> keys; // bytes sent, "ch.scan" logged
    };
    // Sent to every terminal type after its own list. The number before the dot is the character
    // in code page 437, the one after it the scan code; ä arrives as two UTF-8 bytes and is logged
    // as 132. Keys without a character have 0 before the dot.
    const std::vector<std::pair<std::string, std::string>> common = {
        {"\x7f", "8.14"},
        {"\x08", "8.14"},
        {"\r", "13.28"},
        {"\t", "9.15"},
        {"\x03", "3.46"},
        {"\x14", "20.20"},
        {"\x01", "1.30"},
        {"a", "97.0"},
        {"\xc3\xa4", "132.0"} /* ä */,
        {"\xe2\x95\x94", "201.0"} /* ╔ */,
        {"\x1b[Z", "0.15"},
        {"\x1b[99;9X", "0.15"} /* unknown, not typed */,
        {"\x1b"
         "a",
         "0.30"} /* Alt+A */,
    };
    // Different bytes can stand for the same key depending on TERM: 0.115 comes from ESC [ 1 ; 5 D
    // under xterm-256color and from ESC O d under rxvt-unicode-256color.
    const std::vector<Case> cases = {
        {"xterm-256color",
         {{"\x1bOD", "0.75"},     {"\x1bOC", "0.77"},     {"\x1bOA", "0.72"},
          {"\x1bOB", "0.80"},     {"\x1bOH", "0.71"},     {"\x1bOF", "0.79"},
          {"\x1b[1~", "0.71"},    {"\x1b[4~", "0.79"},    {"\x1b[2~", "0.82"},
          {"\x1b[3~", "0.83"},    {"\x1b[5~", "0.73"},    {"\x1b[6~", "0.81"},
          {"\x1bOP", "0.59"},     {"\x1b[21~", "0.68"},   {"\x1b[23~", "0.133"},
          {"\x1b[24~", "0.134"},  {"\x1b[1;2P", "0.84"},  {"\x1b[1;5P", "0.94"},
          {"\x1b[1;3P", "0.104"}, {"\x1b[1;5D", "0.115"}, {"\x1b[1;5C", "0.116"},
          {"\x1b[1;5F", "0.117"}, {"\x1b[1;5H", "0.119"}, {"\x1b[6;5~", "0.118"}}},
        {"screen-256color",
         {{"\x1b[1;5D", "0.115"},
          {"\x1b[1;5C", "0.116"},
          {"\x1b[1;5F", "0.117"},
          {"\x1b[1;5H", "0.119"},
          {"\x1b[6;5~", "0.118"},
          {"\x1b[1~", "0.71"},
          {"\x1b[4~", "0.79"},
          {"\x1bOD", "0.75"},
          {"\x1b[D", "0.75"}}},
        {"tmux-256color",
         {{"\x1b[1~", "0.71"}, {"\x1b[4~", "0.79"}, {"\x1b[1;5D", "0.115"}, {"\x1bOD", "0.75"}}},
        {"rxvt-unicode-256color",
         {{"\x1bOd", "0.115"},
          {"\x1bOc", "0.116"},
          {"\x1b[8^", "0.117"},
          {"\x1b[7^", "0.119"},
          {"\x1b[6^", "0.118"},
          {"\x1b[7~", "0.71"},
          {"\x1b[8~", "0.79"},
          {"\x1b[11~", "0.59"}}},
        {"linux",
         {{"\x1b[1~", "0.71"},
          {"\x1b[4~", "0.79"},
          {"\x1b[[A", "0.59"},
          {"\x1b[[E", "0.63"},
          {"\x1b[D", "0.75"},
          {"\x1b[3~", "0.83"},
          {"\x1b[23~", "0.133"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        PtySession s;
        START_SESSION(s, probe({"keys"}, c.term));
        ASSERT_TRUE(waitForText(s, "Tasten: 0"));
        // All sequences go out in one string without pauses, so the probe has to find where each
        // one ends. A wrong split would change the log from that key on.
        std::string bytes, expected;
        for (const auto& list : {c.keys, common})
            for (const auto& [sent, logged] : list) {
                bytes += sent;
                expected += logged + " ";
            }
        // Removes the blank after the last entry, since keyLog cuts trailing blanks too.
        expected.pop_back();
        sendBytes(s, bytes);
        const bool logged =
            waitUntil(s, [&](const PtySession& session) { return keyLog(session) == expected; });
        EXPECT_TRUE(logged) << "logged:  " << keyLog(s) << "\nwanted:  " << expected;
        sendBytes(s, "\x18"); // Ctrl+X ends the probe
        // Waiting for the end first makes sure that the settings compared below are the ones the
        // probe leaves behind.
        ASSERT_TRUE(waitForExit(s));
        EXPECT_EQ(exitCode(s), 0);
        EXPECT_TRUE(sameSettings(ptySettings(s), s.initial));
    }
}

TEST(TerminalKeys, ALoneEscArrivesWithinTheShortDelay) {
    PtySession s;
    START_SESSION(s, probe({"keys"}));
    ASSERT_TRUE(waitForText(s, "Tasten: 0"));
    // The clock starts before the byte is written, so the measured time also holds the delivery,
    // the drawing and the test's own polling. The limit of 250 ms has to leave room for these.
    const auto sent = std::chrono::steady_clock::now();
    sendBytes(s, "\x1b");
    ASSERT_TRUE(waitForText(s, "27.1"));
    const auto took = std::chrono::steady_clock::now() - sent;
    EXPECT_LT(took, 250ms) << "Esc took "
                           << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                           << " ms";
    sendBytes(s, "a"); // after the delay: a key of its own, not Alt+A
    // Two entries prove that Esc was finished before the "a" came. Read together, the two bytes
    // would have been logged as 0.30.
    ASSERT_TRUE(waitForText(s, "27.1 97.0"));
}

TEST(TerminalKeys, ACharacterCodePage437LacksRingsTheBellAndIsDropped) {
    PtySession s;
    START_SESSION(s, probe({"keys"}));
    ASSERT_TRUE(waitForText(s, "Tasten: 0"));
    // The literal is split because a hex escape takes every hex digit that follows, and "b" is
    // one.
    sendBytes(s, "\xe2\x82\xac"
                 "b"); // €
    // The counter reaches 1 with "b" alone, which shows that the dropped character was not counted
    // as a key.
    ASSERT_TRUE(waitForText(s, "Tasten: 1"));
    EXPECT_EQ(keyLog(s), "98.0");
    EXPECT_EQ(s.bells, 1);
}

// Each byte or character that cannot be taken rings once and goes alone; what came with it in
// the same read is typed.
TEST(TerminalKeys, AnUndecodableByteGoesAloneAndTheKeysReadWithItAreTyped) {
    struct Case {
        const char* locale;
        const char* bytes; // sent in one write
        const char* log;   // the keys, as "ch.scan"
        int bells;
    };
    // The bells count rejected pieces, not bytes. E2 82 before "b" is one character cut short and
    // rings once, while 80 BF are two tails without a lead and ring twice. In the C locale the two
    // bytes of ä are rejected one by one, so they also ring twice.
    const Case cases[] = {
        {"C.UTF-8",
         "M\xe4"
         "bcde",
         "77.0 98.0 99.0 100.0 101.0", 1}, // a lead byte, no tail
        {"C.UTF-8",
         "M\xff"
         "b",
         "77.0 98.0", 1},
        {"C.UTF-8",
         "M\x80\xbf"
         "b",
         "77.0 98.0", 2}, // tails without a lead
        {"C.UTF-8",
         "M\xe2\x82"
         "b",
         "77.0 98.0", 1}, // a character cut short
        {"C.UTF-8",
         "M\xc0\xaf"
         "b",
         "77.0 98.0", 2}, // an overlong '/'
        {"C.UTF-8",
         "M\xc3\xa4"
         "b",
         "77.0 132.0 98.0", 0}, // ä
        {"C",
         "M\xc3\xa4"
         "bcdef",
         "77.0 98.0 99.0 100.0 101.0 102.0", 2},
        {"C",
         "\xe4"
         "x",
         "120.0", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.log);
        PtyOptions options = probe({"keys"});
        options.locale = c.locale;
        PtySession s;
        START_SESSION(s, options);
        ASSERT_TRUE(waitForText(s, "Tasten: 0"));
        sendBytes(s, c.bytes);
        // The result is not used: if the log does not match in time, the comparison below fails
        // and prints both texts.
        waitUntil(
            s, [&](const PtySession& p) { return keyLog(p) == c.log; }, 2s);
        // Gives a surplus key or bell time to arrive, so that the exact counts below would catch
        // it.
        waitForQuiet(s);
        EXPECT_EQ(keyLog(s), c.log);
        EXPECT_EQ(s.bells, c.bells);
    }
}

TEST(TerminalLine, TypedLineWithXtermKeysAndTheCursorShapes) {
    PtySession s;
    START_SESSION(s, probe({"line"}));
    ASSERT_TRUE(waitForText(s, "Eingabe:"));
    // The underline stands for overwriting, the mode in which the line starts.
    ASSERT_TRUE(waitUntil(s, [](const PtySession& session) {
        return session.cursorVisible && session.cursorShape == VTERM_PROP_CURSORSHAPE_UNDERLINE;
    }));
    // Overwriting, X at Home replaces A: "XBC". D at the end gives "XBCD". Two steps left put the
    // cursor on C, and Del leaves "XBD". Ins switches to inserting, so Y and Z go before D:
    // "XBYZD".
    typeText(s, "ABC");
    pressKey(s, VTERM_KEY_HOME);
    typeText(s, "X");
    pressKey(s, VTERM_KEY_END);
    typeText(s, "D");
    pressKey(s, VTERM_KEY_LEFT);
    pressKey(s, VTERM_KEY_LEFT);
    pressKey(s, VTERM_KEY_DEL);
    pressKey(s, VTERM_KEY_INS);
    typeText(s, "YZ");
    ASSERT_TRUE(waitForText(s, "Eingabe: XBYZD"));
    EXPECT_TRUE(waitUntil(s, [](const PtySession& session) {
        return session.cursorShape == VTERM_PROP_CURSORSHAPE_BLOCK;
    })) << "insert mode shows a block";
    // "Eingabe: " takes 9 columns and four characters stand before the cursor, so it is in column
    // 14.
    EXPECT_EQ(ptyCursor(s).column, 14);
    pressKey(s, VTERM_KEY_END);
    typeText(s, "\xc3\xa4\xe2\x82\xac"); // ä typed, € not in code page 437
    pressKey(s, VTERM_KEY_ENTER);
    ASSERT_TRUE(waitForExit(s));
    EXPECT_EQ(exitCode(s), 0);
    // The 9 counts bytes: the bracket and five letters make 6, ä takes 2 and the closing bracket
    // 1.
    EXPECT_EQ(ptyRowText(s, 3).substr(0, 9), "[XBYZD\xc3\xa4]");
    EXPECT_EQ(s.bells, 1);
    EXPECT_TRUE(screenContains(s, "Eingabe: XBYZD\xc3\xa4"));
    EXPECT_TRUE(cursorShapeReset(s));
    expectTerminalRestored(s);
}

// Each terminal type has its own way to set the shape: xterm-256color uses the sequence ending in
// " q", linux its private one ending in "c", and under screen-256color nothing may be sent.
TEST(TerminalLine, CursorShapeUsesWhatTheTerminalUnderstands) {
    struct Case {
        const char* term;
        const char* underline; // sent when line input starts, "" for none
        const char* block;     // sent for insert mode
    };
    for (const Case& c : {Case{"xterm-256color", "\x1b[4 q", "\x1b[2 q"},
                          Case{"linux", "\x1b[?2c", "\x1b[?4c"}, Case{"screen-256color", "", ""}}) {
        SCOPED_TRACE(c.term);
        PtySession s;
        START_SESSION(s, probe({"line"}, c.term));
        ASSERT_TRUE(waitForText(s, "Eingabe:"));
        ASSERT_TRUE(waitForQuiet(s));
        // Keeps a copy of the output up to here. The block sequence is searched from its end on,
        // so a match must have come after the Ins key.
        const std::string before = s.output;
        sendBytes(s, "\x1b[2~"); // Ins
        ASSERT_TRUE(waitForQuiet(s));
        if (*c.underline != '\0') {
            EXPECT_NE(before.find(c.underline), std::string::npos);
            EXPECT_NE(s.output.find(c.block, before.size()), std::string::npos);
        } else {
            // Searched in the whole output, so neither the start of the line nor the Ins key may
            // have sent a shape.
            EXPECT_EQ(s.output.find(" q"), std::string::npos);
            EXPECT_EQ(s.output.find("\x1b[?2c"), std::string::npos);
        }
    }
}

// What is typed while the notice shows would go in unseen: it rings and is dropped.
TEST(TerminalLine, ResizeBelowTheScreenShowsANoticeAndDropsTheKeys) {
    PtySession s;
    START_SESSION(s, probe({"line"}));
    ASSERT_TRUE(waitForText(s, "Eingabe:"));
    typeText(s, "AB");
    ASSERT_TRUE(waitForText(s, "Eingabe: AB"));
    // Smaller than the 80 x 25 the probe asks for, in both directions.
    resizeSession(s, 20, 60);
    ASSERT_TRUE(waitForText(s, "Fenster zu klein: 60 x 20"));
    ASSERT_TRUE(waitForText(s, "Velmor braucht 80 x 25"));
    // Remembered before the key, because exactly one more bell is the sign that "C" was refused.
    const int bells = s.bells;
    typeText(s, "C");
    ASSERT_TRUE(
        waitUntil(s, [bells](const PtySession& session) { return session.bells == bells + 1; }));
    // Back at full size the line must show as it was before the notice, without "C".
    resizeSession(s, 25, 80);
    ASSERT_TRUE(waitForText(s, "Eingabe: AB"));
    EXPECT_FALSE(screenContains(s, "Fenster zu klein"));
    typeText(s, "D");
    pressKey(s, VTERM_KEY_ENTER);
    ASSERT_TRUE(waitForExit(s));
    // The result holds A and B from before the resize and D from after it; a "C" that had slipped
    // in would show here.
    EXPECT_TRUE(screenContains(s, "[ABD]"));
    expectTerminalRestored(s);
}

// The probe's process group has no shell, so the stop itself is skipped; leaving the terminal to
// the shell and taking it back still happen.
TEST(TerminalLine, AfterASuspendEverythingIsDrawnAgainOnTheNormalScreen) {
    PtySession s;
    START_SESSION(s, probe({"line"}));
    ASSERT_TRUE(waitForText(s, "Eingabe:"));
    typeText(s, "AB");
    ASSERT_TRUE(waitForText(s, "Eingabe: AB"));
    ASSERT_TRUE(waitForQuiet(s));
    // "Eingabe: AB" is already in the output and on the screen. A copy found after this mark
    // proves that it was drawn again.
    const std::size_t before = s.output.size();
    kill(s.pid, SIGTSTP);
    ASSERT_TRUE(waitUntil(s, [before](const PtySession& session) {
        return session.output.find("Eingabe: AB", before) != std::string::npos;
    })) << "not drawn again";
    ASSERT_TRUE(waitForQuiet(s));
    EXPECT_FALSE(s.altScreen);
    EXPECT_TRUE(s.cursorVisible);
    // Typing goes on in the same line: "ABC" in the result shows that the text from before the
    // signal was kept.
    typeText(s, "C");
    pressKey(s, VTERM_KEY_ENTER);
    ASSERT_TRUE(waitForExit(s));
    EXPECT_EQ(exitCode(s), 0);
    EXPECT_TRUE(screenContains(s, "[ABC]"));
    EXPECT_TRUE(screenContains(s, "Eingabe: ABC"));
    expectTerminalRestored(s);
}

TEST(TerminalEnding, SignalsEndTheLineAndRestoreTheTerminal) {
    struct Case {
        int sig;
        int status; // what the probe's trap makes of it
        const char* shown;
    };
    // The probe ends by a normal exit with 128 plus the signal number, for example 143 for SIGTERM
    // (15), so exitCode gives that number and not -1. SIGINT also leaves a mark after the typed
    // text.
    for (const Case& c :
         {Case{SIGTERM, 128 + SIGTERM, "Eingabe: AB"}, Case{SIGHUP, 128 + SIGHUP, "Eingabe: AB"},
          Case{SIGQUIT, 128 + SIGQUIT, "Eingabe: AB"},
          Case{SIGINT, 130, "Eingabe: AB*Unterbrochen*"}}) {
        SCOPED_TRACE(strsignal(c.sig));
        PtySession s;
        START_SESSION(s, probe({"line"}));
        ASSERT_TRUE(waitForText(s, "Eingabe:"));
        typeText(s, "AB");
        ASSERT_TRUE(waitForText(s, "Eingabe: AB"));
        // Sent once "AB" is on the screen, so the signal arrives in the middle of line input.
        kill(s.pid, c.sig);
        ASSERT_TRUE(waitForExit(s));
        EXPECT_EQ(exitCode(s), c.status);
        EXPECT_TRUE(screenContains(s, c.shown));
        EXPECT_TRUE(cursorShapeReset(s));
        expectTerminalRestored(s);
    }
}

TEST(TerminalEnding, ACrashStillRestoresTheTerminal) {
    struct Case {
        const char* mode; // line input shows the cursor, the glyph screen hides it
        int sig;
        const char* shown;
    };
    // The two modes differ in the cursor: only in the glyph screen does the check for a visible
    // cursor show that it was switched back on.
    for (const Case& c :
         {Case{"line", SIGSEGV, "Eingabe:"}, Case{"glyphs", SIGABRT, "Ende mit einer Taste"}}) {
        SCOPED_TRACE(c.mode);
        PtySession s;
        START_SESSION(s, probe({c.mode}));
        ASSERT_TRUE(waitForText(s, c.shown));
        // Lets the drawing finish, so the screen compared after the crash is a complete one.
        ASSERT_TRUE(waitForQuiet(s));
        kill(s.pid, c.sig);
        ASSERT_TRUE(waitForExit(s));
        // Unlike the signals above, a crash must still end the process by the signal itself, so
        // that the parent can see it. WTERMSIG has a meaning only if this holds.
        ASSERT_TRUE(WIFSIGNALED(s.status));
        EXPECT_EQ(WTERMSIG(s.status), c.sig);
        EXPECT_TRUE(cursorShapeReset(s));
        EXPECT_TRUE(screenContains(s, c.shown));
        expectTerminalRestored(s);
    }
}

TEST(TerminalStart, RefusesWhatIsNotATerminal) {
    // Input comes from /dev/null and output goes into the pipe, so neither is a terminal. Joining
    // stderr to the pipe lets fgets see the message.
    const std::string command = std::string(VELMOR_PROBE_PATH) + " keys </dev/null 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[200] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    // Closed before the assertions, which may leave the test; the status is that of the shell,
    // which passes on the probe's exit code.
    const int status = pclose(pipe);
    ASSERT_TRUE(read);
    EXPECT_STREQ(line, "velmor: standard input and output must be a terminal\n");
    EXPECT_EQ(WEXITSTATUS(status), 1);

    // Here both streams are a terminal, but its type is unknown or too poor. The probe must refuse
    // with a message and leave the tty settings as it found them.
    for (const char* term : {"no-such-terminal", "dumb"}) {
        SCOPED_TRACE(term);
        PtySession s;
        START_SESSION(s, probe({"keys"}, term));
        ASSERT_TRUE(waitForExit(s));
        EXPECT_EQ(exitCode(s), 1);
        EXPECT_TRUE(screenContains(s, std::string("velmor: the terminal \"") + term)) << s.output;
        EXPECT_TRUE(sameSettings(ptySettings(s), s.initial));
    }
}
