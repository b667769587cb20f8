// SPDX-License-Identifier: GPL-3.0-or-later
// Line input, the key poll and the Ctrl+T line on the headless console.
#include <gtest/gtest.h>

#include "console/console.h"
#include "headless_run.h"
#include "platform/error.h"

using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::console;

namespace {

// One piece of a key sequence: a typed text or a single key.
struct Piece {
    // The constructors are implicit so that one braced list can mix texts, keys and events. The
    // one for const char* is needed beside std::string, since a literal would otherwise take two
    // user-defined conversions.
    Piece(const char* text) : events(typedKeys(text)) {}
    Piece(const std::string& text) : events(typedKeys(text)) {}
    Piece(Key key) : events{pressed(key)} {}
    Piece(InputEvent event) : events{event} {}
    std::vector<InputEvent> events;
};

// Strings the pieces together in the order written. A text counts as one event per character,
// which matters for the unread counts.
std::vector<InputEvent> keys(std::initializer_list<Piece> pieces) {
    std::vector<InputEvent> all;
    for (const Piece& piece : pieces)
        all.insert(all.end(), piece.events.begin(), piece.events.end());
    return all;
}

// Keys that have no character: pollKey reports them as a NUL followed by the scan code, for
// example Up as NUL and "H".
const Key up = extendedKey(scan::up), down = extendedKey(scan::down),
          left = extendedKey(scan::left), right = extendedKey(scan::right),
          home = extendedKey(scan::home), end = extendedKey(scan::end),
          ins = extendedKey(scan::insert), del = extendedKey(scan::del),
          pgDn = extendedKey(scan::pageDown), pgUp = extendedKey(scan::pageUp),
          ctrlLeft = extendedKey(scan::ctrlLeft), ctrlRight = extendedKey(scan::ctrlRight),
          ctrlEnd = extendedKey(scan::ctrlEnd), ctrlHome = extendedKey(scan::ctrlHome),
          shiftF1 = extendedKey(scan::shiftF1), altF1 = extendedKey(scan::altF1);
const Key f1 = functionKey(1), f2 = functionKey(2), f3 = functionKey(3), f11 = functionKey(11),
          f12 = functionKey(12);
// Ctrl+Break is an event kind of its own with an empty key, while Ctrl+C arrives as an ordinary
// key.
const InputEvent ctrlBreak{InputKind::ctrlBreak, {}, 0};

// Takes a capital letter: 'A' gives 1, 'H' gives 8 as Backspace does, 'M' gives 13 as Enter does.
// The scan code is 0, so line input has to recognise these by the character alone.
Key ctrl(char letter) {
    return Key{static_cast<unsigned char>(letter - 'A' + 1), 0};
}

// n must not be negative: the cast would turn it into a huge length and the string constructor
// would throw.
std::string repeated(char c, int n) {
    return std::string(static_cast<std::size_t>(n), c);
}

// Two texts are set and the other function keys stay empty. A test that needs another text assigns
// it after this call, replacing the one given here.
void openWithSoftKeys(const std::vector<InputEvent>& events) {
    openHeadlessConsole(events, {1994, 3, 5});
    assignSoftKey(1, "Hallo");
    assignSoftKey(2, "0123456789ABCDEFGHIJ"); // 20 characters, kept to 15
}

// Runs one readLine and returns the RunError it raised.
RunError interruptedLine(const std::vector<InputEvent>& events) {
    // The console is still open when this returns, so that the caller can look at the screen; the
    // caller closes it.
    openWithSoftKeys(events);
    setCursor(5, 28);
    try {
        readLine();
    } catch (const RunError& e) {
        return e;
    }
    // Reached only when no RunError came. The empty one returned lets the caller run on to its own
    // checks.
    ADD_FAILURE() << "readLine returned";
    return {};
}

struct LineCase {
    const char* what;              // for the failure message
    std::vector<InputEvent> typed; // Enter follows
    std::string result;
    int bells = 0;
    // The Enter that expectLines appends counts too: in "Ctrl+M Enter" the C, the D and that Enter
    // are left, 3 in all.
    std::size_t unread = 0; // keys after the one that ended the input
};

// A console of its own for each case, so that insert mode, bells and unread keys do not carry over
// from the case before.
void expectLines(const std::vector<LineCase>& cases) {
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<InputEvent> events = c.typed;
        events.push_back(pressed(keyEnter));
        openWithSoftKeys(events);
        setCursor(5, 28);
        EXPECT_EQ(readLine(), c.result);
        EXPECT_EQ(bellCount(), c.bells);
        EXPECT_EQ(keysLeft(), c.unread);
        closeConsole();
    }
}

} // namespace

TEST(ReadLine, EditingKeys) {
    // Typing overwrites until Ins is pressed. The edges are the less obvious part: Right at the
    // end adds a blank, and Backspace at the start deletes the character under the cursor. In
    // "Ctrl+End erases to the end" two Lefts put the cursor on D, so D and E go and ABC stays.
    expectLines({
        {"empty line", {}, ""},
        {"overwrite after Home", keys({"ABC", home, "X"}), "XBC"},
        {"insert after Home", keys({"ABC", home, ins, "X"}), "XABC"},
        {"Ins twice is overwrite", keys({"ABC", home, ins, ins, "X"}), "XBC"},
        {"Esc erases", keys({"ABC", keyEsc}), ""},
        {"Esc then more", keys({"ABC", left, keyEsc, "D"}), "D"},
        {"Right at the end types a blank", keys({"AB", right}), "AB "},
        {"Right inside moves", keys({"AB", home, right, "X"}), "AX"},
        {"Backspace at the end", keys({"AB", keyBackspace}), "A"},
        {"Backspace inside", keys({"ABC", left, keyBackspace}), "AC"},
        {"Backspace at the start deletes under the cursor", keys({"AB", home, keyBackspace}), "B"},
        {"Backspace on nothing", keys({keyBackspace}), ""},
        {"Del at the start", keys({"ABC", home, del}), "BC"},
        {"Del at the end does nothing", keys({"ABC", del}), "ABC"},
        {"Left stops at the start", keys({"AB", left, left, left, "X"}), "XB"},
        {"End after Home", keys({"AB", home, end, "C"}), "ABC"},
        {"Ctrl+End erases to the end", keys({"ABCDE", left, left, ctrlEnd}), "ABC"},
        {"Ctrl+End at the end", keys({"ABC", ctrlEnd}), "ABC"},
        {"characters 127 and 255 are typed", keys({"\x7f\xff"}), "\x7f\xff"},
    });
}

TEST(ReadLine, WordMoves) {
    // In "ab, cd" three Lefts reach the blank, and Ctrl+Left then skips the blank and the comma
    // back to a. Without a next word Ctrl+Right goes to the end, hence "ab, cdX". Byte 0x81 parts
    // words like a sign does; its literal is split because the hex escape would otherwise swallow
    // the b.
    expectLines({
        {"Ctrl+Left to this word's start", keys({"ab cd ef", left, ctrlLeft, "X"}), "ab cd Xf"},
        {"Ctrl+Left twice", keys({"ab cd ef", ctrlLeft, ctrlLeft, "X"}), "ab Xd ef"},
        {"Ctrl+Left over signs", keys({"ab, cd", left, left, left, ctrlLeft, "X"}), "Xb, cd"},
        {"Ctrl+Left at the start", keys({"ab", home, ctrlLeft, "X"}), "Xb"},
        {"Ctrl+Right to the next word", keys({"ab, cd", home, ctrlRight, "X"}), "ab, Xd"},
        {"Ctrl+Right from a gap", keys({"ab  cd", home, right, right, ctrlRight, "X"}), "ab  Xd"},
        {"Ctrl+Right without a next word", keys({"ab, cd", home, ctrlRight, ctrlRight, "X"}),
         "ab, cdX"},
        {"umlauts are no word letters",
         keys({"a\x81"
               "b",
               ctrlLeft, "X"}),
         "a\x81X"},
    });
}

TEST(ReadLine, TabTypesBlanksToTheNextMultipleOfEight) {
    // The multiples of eight count from the start of the text and not from the screen column: the
    // input starts in column 28, yet the first Tab gives eight blanks. In overwrite mode the
    // blanks replace characters, so of "ABCDEFGHIJ" only IJ is left.
    expectLines({
        {"from the start", keys({keyTab}), repeated(' ', 8)},
        {"after two", keys({"AB", keyTab, "C"}), "AB" + repeated(' ', 6) + "C"},
        {"after eight", keys({"ABCDEFGH", keyTab, "C"}), "ABCDEFGH" + repeated(' ', 8) + "C"},
        {"overwrites", keys({"ABCDEFGHIJ", home, keyTab}), repeated(' ', 8) + "IJ"},
        {"inserts", keys({"AB", home, ins, keyTab}), repeated(' ', 8) + "AB"},
    });
}

TEST(ReadLine, FunctionKeysTypeTheirText) {
    // The text goes in as if typed, so it overwrites or inserts by the mode in force. F3, F11 and
    // F12 have no text here and must not ring either, which the bell count of 0 checks.
    expectLines({
        {"F1", keys({f1}), "Hallo"},
        {"F2 cut to 15", keys({f2}), "0123456789ABCDE"},
        {"F1 between characters", keys({"<", f1, ">"}), "<Hallo>"},
        {"F1 inserted", keys({"AB", home, ins, f1}), "HalloAB"},
        {"empty texts do nothing, silently", keys({f3, f11, f12}), ""},
    });
}

TEST(ReadLine, KeysWithoutMeaningSoundTheBell) {
    // One bell per refused key, and the text stays as it was: five keys between A and B give 5.
    // Ctrl+T is pressed twice because it shows and then hides the key line; it neither types nor
    // rings.
    expectLines({
        {"cursor and page keys", keys({"A", up, down, pgUp, pgDn, ctrlHome, "B"}), "AB", 5},
        {"modified function keys", keys({shiftF1, altF1, extendedKey(30)}), "", 3},
        {"other control characters", keys({ctrl('G'), ctrl('L'), ctrl('W'), ctrl('Z'), "A"}), "A",
         4},
        {"Ctrl+T is no character", keys({"A", keyCtrlT, keyCtrlT, "B"}), "AB"},
    });
}

TEST(ReadLine, InsertModeSwitching) {
    // The X typed at the end reveals the mode. For "Left" the cursor goes from C to B and X
    // replaces B, giving "AXCD"; with insert still on it would be "AXBCD". Esc and Ctrl+End leave
    // the cursor at the end of the text, where both modes look alike, so those cases go Home
    // before typing Z.
    expectLines({
        // Switched off before the key's own effect.
        {"Left", keys({"ABCD", left, left, ins, left, "X"}), "AXCD"},
        {"Right", keys({"ABCD", left, left, ins, right, "X"}), "ABCX"},
        {"Home", keys({"ABCD", left, ins, home, "X"}), "XBCD"},
        {"Ctrl+Left", keys({"AB CD", left, ins, ctrlLeft, "X"}), "AB XD"},
        {"Ctrl+Right", keys({"AB CD", home, right, ins, ctrlRight, "X"}), "AB XD"},
        {"End", keys({"ABCD", home, ins, end, left, "X"}), "ABCX"},
        {"Esc", keys({"ABCD", home, ins, keyEsc, "XY", home, "Z"}), "ZY"},
        {"Ctrl+End", keys({"ABCD", left, left, ins, ctrlEnd, "XY", home, "Z"}), "ZBXY"},
        // Left unchanged.
        {"characters", keys({"ABCD", home, ins, "X", "Y"}), "XYABCD"},
        {"Del", keys({"ABCD", home, ins, del, "X"}), "XBCD"},
        {"Backspace", keys({"ABCD", left, ins, keyBackspace, "X"}), "ABXD"},
        {"Tab", keys({"AB", home, ins, keyTab, "X"}), repeated(' ', 8) + "XAB"},
        {"F1", keys({"AB", home, ins, f1, "X"}), "HalloXAB"},
    });
}

TEST(ReadLine, ControlLettersStandInForEditingKeys) {
    // Each letter must act just as the key it stands for, side effects included: Ctrl+B after
    // Ctrl+V ends insert mode as Left does, so X replaces C and the result is "ABX" and not
    // "ABXC".
    expectLines({
        {"Ctrl+A Home", keys({"ABC", ctrl('A'), "X"}), "XBC"},
        {"Ctrl+E End", keys({"ABC", home, ctrl('E'), "X"}), "ABCX"},
        {"Ctrl+B Left", keys({"ABC", ctrl('B'), "X"}), "ABX"},
        {"Ctrl+F Right", keys({"AB", home, ctrl('F'), "X"}), "AX"},
        {"Ctrl+F at the end", keys({"AB", ctrl('F')}), "AB "},
        {"Ctrl+D Del", keys({"ABC", home, ctrl('D')}), "BC"},
        {"Ctrl+K Ctrl+End", keys({"ABCD", left, left, ctrl('K')}), "AB"},
        {"Ctrl+U Esc", keys({"ABC", ctrl('U'), "D"}), "D"},
        {"Ctrl+V Ins", keys({"ABC", home, ctrl('V'), "X"}), "XABC"},
        {"Ctrl+V ended by Ctrl+B", keys({"ABC", ctrl('V'), ctrl('B'), "X"}), "ABX"},
        {"Ctrl+P Ctrl+Left", keys({"ab cd", ctrl('P'), "X"}), "ab Xd"},
        {"Ctrl+N Ctrl+Right", keys({"ab cd", home, ctrl('N'), "X"}), "ab Xd"},
        {"Ctrl+H Backspace", keys({"AB", ctrl('H')}), "A"},
        {"Ctrl+I Tab", keys({"A", ctrl('I'), "B"}), "A" + repeated(' ', 7) + "B"},
        {"Ctrl+M Enter", keys({"AB", ctrl('M'), "CD"}), "AB", 0, 3},
    });
}

TEST(ReadLine, TextStopsAtTwoHundredFiftyFiveCharacters) {
    const std::string full = repeated('a', 255);
    // The bell rings once per refused character: F1 after 252 characters fits "Hal" and rings for
    // l and o. Tab at 250 would need six blanks to reach 256, so it types none and rings once; at
    // 247 a single blank reaches 248. Overwriting adds no length and is still allowed at 255.
    expectLines({
        {"typing past the limit", keys({repeated('a', 254), "bcd"}), repeated('a', 254) + "b", 2},
        {"F1 cut by the limit", keys({repeated('a', 252), f1}), repeated('a', 252) + "Hal", 2},
        {"Right at the limit", keys({full, right}), full, 1},
        // Tab is one key: all of its blanks or none.
        {"Tab past the limit", keys({repeated('a', 250), keyTab}), repeated('a', 250), 1},
        {"Tab up to the limit", keys({repeated('a', 247), keyTab}), repeated('a', 247) + " ", 0},
        {"Tab overwriting at the limit", keys({full, home, keyTab}),
         repeated(' ', 8) + full.substr(8), 0},
        {"insert at the limit", keys({full, home, ins, "X"}), full, 1},
        {"overwrite at the limit", keys({full, home, "X"}), "X" + full.substr(1), 0},
    });
}

TEST(ReadLineEcho, FieldUnderscoresStayUntilOverwrittenAndFreedCellsAreBlanked) {
    // One queue serves both readLine calls below: the first takes the keys up to the first Enter,
    // the second the rest.
    openHeadlessConsole(keys({"ABCD", home, del, keyEnter, "WXYZ", keyEsc, "Q", keyEnter}), {});
    // The underscores get another colour than the input, so a cell's colour tells who wrote it
    // last.
    setColor(14, 1);
    setCursor(5, 28);
    printText(repeated('_', 10));
    setColor(15, 1);
    setCursor(5, 28);
    EXPECT_EQ(readLine(), "BCD");
    const Screen& s = consoleScreen();
    // Del moves BCD one cell to the left. The fourth cell, now free, becomes a blank in the input
    // colour, while the six cells the text did not reach keep their underscores.
    EXPECT_EQ(rowText(s, 5, 28, 37), "BCD ______");
    EXPECT_EQ(cellAt(s, 5, 28), (Cell{'B', 15, 1}));
    EXPECT_EQ(cellAt(s, 5, 31), (Cell{' ', 15, 1}));
    EXPECT_EQ(cellAt(s, 5, 32), (Cell{'_', 14, 1}));
    EXPECT_EQ(s.row, 6);
    EXPECT_EQ(s.column, 1);

    // Starts again on the same cells. Esc blanks the four cells that WXYZ took, then Q fills the
    // first.
    setCursor(5, 28);
    EXPECT_EQ(readLine(), "Q");
    EXPECT_EQ(rowText(s, 5, 28, 37), "Q   ______");
}

// A start text stands as if typed, the cursor after it: every editing key works on it.
TEST(ReadLine, StartTextIsKeptChangedOrErased) {
    struct Case {
        const char* what;
        std::vector<InputEvent> typed; // Enter follows
        std::string result;
        std::string shown; // columns 28-39: cells given up are blank, the rest keeps its "_"
    };
    // Each key starts from the cursor behind the last T. Ctrl+Left goes back to the T after the
    // dot, so Ctrl+End leaves "NEWS." and blanks three cells; the four underscores that were not
    // touched stay.
    const Case cases[] = {
        {"Enter keeps it", {}, "NEWS.TXT", "NEWS.TXT____"},
        {"typing appends", keys({"X"}), "NEWS.TXTX", "NEWS.TXTX___"},
        {"Esc erases it", keys({keyEsc, "A"}), "A", "A       ____"},
        {"Backspace", keys({keyBackspace, keyBackspace, keyBackspace, "DOC"}), "NEWS.DOC",
         "NEWS.DOC____"},
        {"Home and overwrite", keys({home, "OLD"}), "OLDS.TXT", "OLDS.TXT____"},
        {"Home and insert", keys({home, ins, "X"}), "XNEWS.TXT", "XNEWS.TXT___"},
        {"word left and Ctrl+End", keys({ctrlLeft, ctrlEnd}), "NEWS.", "NEWS.   ____"},
        {"Del at the end does nothing", keys({del}), "NEWS.TXT", "NEWS.TXT____"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<InputEvent> events = c.typed;
        events.push_back(pressed(keyEnter));
        openHeadlessConsole(events, {});
        setColor(14, 1);
        setCursor(5, 28);
        printText(repeated('_', 12));
        setColor(15, 1);
        setCursor(5, 28);
        EXPECT_EQ(readLine("NEWS.TXT"), c.result);
        EXPECT_EQ(rowText(consoleScreen(), 5, 28, 39), c.shown);
        EXPECT_EQ(bellCount(), 0);
        closeConsole();
    }
    // The start text is held to the limit like typed text.
    openHeadlessConsole({pressed(keyEnter)}, {});
    setCursor(1, 1);
    EXPECT_EQ(readLine(repeated('a', 300)), repeated('a', 255));
    closeConsole();
}

TEST(ReadLineEcho, TextRunsOverARowEnd) {
    // ABCDE fills columns 78 to 80 and two cells of the next row. The inserted X pushes C over the
    // row end, so the echo has to redraw both rows.
    openHeadlessConsole(keys({"ABCDE", home, ins, "X", keyEnter}), {});
    setCursor(3, 78);
    EXPECT_EQ(readLine(), "XABCDE");
    const Screen& s = consoleScreen();
    EXPECT_EQ(rowText(s, 3, 78, 80), "XAB");
    EXPECT_EQ(rowText(s, 4, 1, 4), "CDE ");
    EXPECT_EQ(s.row, 5);
    EXPECT_EQ(s.column, 1);
}

TEST(ReadLineEcho, TextEndingInColumnEightyEndsOnTheNextRow) {
    openHeadlessConsole(keys({"AB", keyEnter}), {});
    // The two letters fill columns 79 and 80. Enter must then end on row 8 and not leave an empty
    // row by moving on to row 9.
    setCursor(7, 79);
    EXPECT_EQ(readLine(), "AB");
    EXPECT_EQ(consoleScreen().row, 8);
    EXPECT_EQ(consoleScreen().column, 1);
}

TEST(ReadLineEcho, TextRunningOffRowTwentyFourScrollsAndIsStillEdited) {
    // A and B stand at the end of row 24; C needs a new row, so rows 1 to 24 scroll and A moves up
    // to row 23. Home must find it there, or X would land on the wrong row. Row 25 takes no part
    // in scrolling and keeps its text.
    openHeadlessConsole(keys({"ABCD", home, "X", end, keyBackspace, keyEnter}), {});
    setCursor(25, 1);
    printText("unten");
    setCursor(24, 79);
    EXPECT_EQ(readLine(), "XBC");
    const Screen& s = consoleScreen();
    // One scroll while typing, one for Enter's line end on row 24.
    EXPECT_EQ(rowText(s, 22, 79, 80), "XB");
    EXPECT_EQ(rowText(s, 23, 1, 3), "C  ");
    EXPECT_EQ(rowText(s, 24), repeated(' ', 80));
    EXPECT_EQ(rowText(s, 25, 1, 5), "unten");
    EXPECT_EQ(s.row, 24);
    EXPECT_EQ(s.column, 1);
}

TEST(ReadLineEcho, InputOnRowTwentyFiveContinuesOnRowTwentyFour) {
    // The 80 letters fill row 25 and "bc" goes on in row 24. Enter scrolls row 24 up to 23, while
    // row 25 stays, with the X that Home and overwriting put at its start.
    openHeadlessConsole(keys({repeated('a', 80), "bc", home, "X", keyEnter}), {});
    setCursor(25, 1);
    EXPECT_EQ(readLine(), "X" + repeated('a', 79) + "bc");
    const Screen& s = consoleScreen();
    EXPECT_EQ(rowText(s, 25), "X" + repeated('a', 79));
    EXPECT_EQ(rowText(s, 23, 1, 3), "bc ");
    EXPECT_EQ(s.row, 24);
}

TEST(ReadLineInterrupt, WritesTheNoticeAfterTheTextAndEndsTheRun) {
    // In all three the cursor is back on A when the input ends, so the notice shows that it is
    // written behind the whole text and not at the cursor.
    const std::vector<InputEvent> endings[] = {
        keys({"AB", home, keyCtrlC}), keys({"AB", home, ctrlBreak}),
        keys({"AB", home}), // headless keys run out
    };
    for (const auto& events : endings) {
        const RunError e = interruptedLine(events);
        EXPECT_EQ(e.ending, Ending::interrupted);
        EXPECT_EQ(rowText(consoleScreen(), 5, 28, 44), "AB*Unterbrochen* ");
        closeConsole();
    }
}

TEST(ReadLineInterrupt, ATerminationSignalEndsTheRunWithItsNumber) {
    // The event's last field is the signal number, which comes back as the error's code; the
    // ending differs from that of Ctrl+C.
    const RunError e = interruptedLine(keys({"AB", InputEvent{InputKind::signal, {}, 15}}));
    EXPECT_EQ(e.ending, Ending::signalled);
    EXPECT_EQ(e.code, 15);
    closeConsole();
}

TEST(PollKey, ReturnsCharactersOrNulAndScanCode) {
    using namespace std::string_literals;
    // The s suffix keeps the NUL in the string: made from a plain literal, "\0H" would be empty.
    // Ctrl+C is handed out here like any character, whereas waitKey ends the run on it.
    const std::pair<Key, std::string> cases[] = {
        {Key{'a', 30}, "a"}, {keyEnter, "\r"},   {keyEsc, "\x1b"},   {keyBackspace, "\b"},
        {keyTab, "\t"},      {keyCtrlC, "\x03"}, {keyCtrlT, "\x14"}, {Key{0x81, 0}, "\x81"},
        {up, "\0H"s},        {pgDn, "\0Q"s},     {f3, "\0="s},       {f11, "\0\x85"s},
        {ctrlEnd, "\0u"s},
    };
    for (const auto& [key, result] : cases) {
        SCOPED_TRACE(testing::PrintToString(result));
        openWithSoftKeys({pressed(key)});
        EXPECT_EQ(pollKey(), result);
        // An empty string means that no key is waiting; pollKey does not wait for one.
        EXPECT_EQ(pollKey(), "");
        closeConsole();
    }
}

TEST(PollKey, DeliversFunctionKeyTextOneCharacterPerCall) {
    openWithSoftKeys(keys({f1, "x"}));
    assignSoftKey(1, "AB");
    // The rest of the function key's text comes before the next key in the queue, so B must arrive
    // before x.
    EXPECT_EQ(pollKey(), "A");
    EXPECT_EQ(pollKey(), "B");
    EXPECT_EQ(pollKey(), "x");
    EXPECT_EQ(pollKey(), "");
    EXPECT_EQ(bellCount(), 0);
    closeConsole();
}

TEST(PollKey, SkipsCtrlBreakAndRaisesOnASignal) {
    openWithSoftKeys(keys({ctrlBreak, "z", ctrlBreak}));
    // The break in front of z is passed over within the same call, so it does not look like "no
    // key". The one behind z is used up by the next call, which finds nothing more.
    EXPECT_EQ(pollKey(), "z");
    EXPECT_EQ(pollKey(), "");
    EXPECT_EQ(keysLeft(), 0u);

    openWithSoftKeys({InputEvent{InputKind::signal, {}, 1}});
    try {
        pollKey();
        ADD_FAILURE() << "pollKey returned";
    } catch (const RunError& e) {
        EXPECT_EQ(e.ending, Ending::signalled);
        EXPECT_EQ(e.code, 1);
    }
    closeConsole();
}

TEST(WaitKey, GivesThePollResultsAndEndsTheRunWhenKeysRunOut) {
    using namespace std::string_literals;
    openWithSoftKeys(keys({down, f2}));
    assignSoftKey(2, "Hi");
    EXPECT_EQ(waitKey(), "\0P"s);
    EXPECT_EQ(waitKey(), "H");
    EXPECT_EQ(waitKey(), "i");
    try {
        // With the text and the keys used up, the headless console has nothing to wait for, so
        // waitKey raises instead of blocking.
        waitKey();
        ADD_FAILURE() << "waitKey returned";
    } catch (const RunError& e) {
        EXPECT_EQ(e.ending, Ending::interrupted);
    }
    closeConsole();
}

TEST(WaitKey, CtrlCAndCtrlBreakEndTheRun) {
    for (const std::vector<InputEvent>& stop :
         {keys({"a", keyCtrlC, "b"}), keys({"a", ctrlBreak, "b"}), keys({"a", f2, "b"})}) {
        openWithSoftKeys(stop);
        assignSoftKey(2, "\x03x"); // Ctrl+C within a function key's text, as line input takes it
        EXPECT_EQ(waitKey(), "a");
        try {
            waitKey();
            ADD_FAILURE() << "waitKey returned";
        } catch (const RunError& e) {
            EXPECT_EQ(e.ending, Ending::interrupted);
        }
        // The b is still unread. In the F2 case the x behind the Ctrl+C belongs to the key's text
        // and does not count as a key.
        EXPECT_EQ(keysLeft(), 1u);
        closeConsole();
    }
}

TEST(KeyLine, CtrlTShowsTheFunctionKeysOnRowTwentyFiveAndHidesThemAgain) {
    // Ctrl+T four times, once for each readLine: show, hide, show, hide.
    openHeadlessConsole(
        keys({keyCtrlT, "A", keyEnter, keyCtrlT, keyEnter, keyCtrlT, keyEnter, keyCtrlT, keyEnter}),
        {});
    assignSoftKey(1, "Hallo");
    assignSoftKey(10, "ZehnZeichen");
    setColor(13, 0);
    setCursor(25, 1);
    printText("unten");
    // A copy, whereas s below refers to the live screen; the comparison of row 25 needs the old
    // content.
    const Screen before = consoleScreen();
    setColor(15, 1);
    setCursor(5, 28);

    EXPECT_EQ(readLine(), "A");
    const Screen& s = consoleScreen();
    // F10 is labelled 0. The entries take 35 cells and the row is filled with blanks to 80, in the
    // colours of the key line: numbers 4 on 3, texts 0 on 3.
    EXPECT_EQ(rowText(s, 25), "1Hallo 2 3 4 5 6 7 8 9 0ZehnZeichen" + repeated(' ', 45));
    EXPECT_EQ(cellAt(s, 25, 1), (Cell{'1', 4, 3}));
    EXPECT_EQ(cellAt(s, 25, 2), (Cell{'H', 0, 3}));
    EXPECT_EQ(cellAt(s, 25, 8), (Cell{'2', 4, 3}));
    EXPECT_EQ(cellAt(s, 25, 80), (Cell{' ', 0, 3}));
    EXPECT_EQ(cellAt(s, 5, 28), (Cell{'A', 15, 1})); // typed in the current colour
    // Drawing the key line must put colour and cursor back, or the typing that follows would go on
    // in the wrong place and colour.
    EXPECT_EQ(s.fg, 15);
    EXPECT_EQ(s.bg, 1);
    EXPECT_EQ(s.row, 6);

    setCursor(5, 29);
    EXPECT_EQ(readLine(), "");
    EXPECT_EQ(s.cells[24], before.cells[24]); // restored

    // Cells written while the line is shown keep what was written.
    setCursor(5, 29);
    readLine();
    setCursor(25, 30);
    printText("neu");
    setCursor(5, 29);
    readLine();
    // Hiding goes cell by cell: "neu" in columns 30 to 32 was written over the key line and stays,
    // the cells around it return to the old row.
    EXPECT_EQ(rowText(s, 25, 1, 35), "unten" + repeated(' ', 24) + "neu   ");
    closeConsole();
}

// Every text stands apart: whole where all fit, else the long ones cut alike, with a mark.
TEST(KeyLine, EveryTextApartAndCutWithAMarkWhereItMustBe) {
    const std::string fifteen = "ABCDEFGHIJKLMNO";
    struct Case {
        const char* what;
        std::vector<std::string> texts; // F1, F2, ...
        std::string row;                // "»" stands for the mark, byte 0xAF
    };
    // Ten numbers and ten separating blanks leave 60 of the 80 cells for texts. Short texts stay
    // whole and the long ones share the rest, the mark included: five long ones beside "AB" have
    // 58 cells, which is 11 each with 3 left over, so the first three get 12.
    const Case cases[] = {
        {"the demo's, all whole",
         {"ALLE", "INFO", "SOFTW", "$$LISTE.TXT", "Q0BOX", "", "73 de Q0ABC"},
         "1ALLE 2INFO 3SOFTW 4$$LISTE.TXT 5Q0BOX 6 773 de Q0ABC 8 9 0"},
        {"a long path before a call",
         {"", "", "", "$$\\SP\\OUTBOX.TXT", "DB0XYZ", fifteen, fifteen, fifteen, fifteen, fifteen},
         "1 2 3 4$$\\SP\\OU» 5DB0XYZ 6ABCDEFGH» 7ABCDEFGH» 8ABCDEFGH» 9ABCDEFGH» 0ABCDEFGH» "},
        {"what is left over goes to the first",
         {fifteen, fifteen, fifteen, fifteen, fifteen, "AB"},
         "1ABCDEFGHIJK» 2ABCDEFGHIJK» 3ABCDEFGHIJK» 4ABCDEFGHIJ» 5ABCDEFGHIJ» 6AB 7 8 9 0 "},
        {"ten of fifteen", std::vector<std::string>(10, fifteen),
         "1ABCDE» 2ABCDE» 3ABCDE» 4ABCDE» 5ABCDE» 6ABCDE» 7ABCDE» 8ABCDE» 9ABCDE» 0ABCDE» "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        openHeadlessConsole(keys({keyCtrlT, keyEnter}), {});
        for (std::size_t i = 0; i < c.texts.size(); ++i)
            assignSoftKey(static_cast<int>(i) + 1, c.texts[i]);
        readLine();
        std::string want = c.row;
        // In UTF-8 the mark takes two bytes, on the screen one cell. It must be replaced before
        // the row is padded, since the padding goes by the string's size.
        for (std::size_t at; (at = want.find("»")) != std::string::npos;)
            want.replace(at, std::string("»").size(), "\xaf");
        want += repeated(' ', 80 - static_cast<int>(want.size()));
        EXPECT_EQ(rowText(consoleScreen(), 25), want);
        closeConsole();
    }
}

TEST(KeyLine, ClearScreenForgetsTheLine) {
    openHeadlessConsole(keys({keyCtrlT, keyEnter, keyCtrlT, keyEnter}), {});
    assignSoftKey(1, "Hallo");
    // Shows the line. clearScreen must also forget that it is shown, or the next Ctrl+T would hide
    // it.
    readLine();
    clearScreen();
    readLine(); // shows the line again rather than restoring the old row
    EXPECT_EQ(rowText(consoleScreen(), 25, 1, 6), "1Hallo");
    closeConsole();
}

// A field's text scrolls within its cells, the cursor's character in view, and nothing beside the
// field is written.
TEST(ReadLineField, TextScrollsWithinTheFieldAndIsKeptWhole) {
    struct FieldCase {
        const char* what;
        std::vector<InputEvent> typed; // Enter follows
        std::string startText;
        int width;
        std::string result;
        std::string cells; // the field's cells at Enter, and the one after it
    };
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // The window moves just as far as the cursor needs. Five Rights from Home put it on F, so the
    // field shows "BCDEF". Behind the last character the cursor needs no cell of its own: "ABCDE"
    // still shows whole in five cells. Once three Backspaces leave "ABCD", the text starts at the
    // field's first cell again and the freed cell is blank.
    const std::vector<FieldCase> cases = {
        {"short: underscores stay", keys({"AB"}), "", 5, "AB", "AB___|"},
        {"exactly full: cursor after it", keys({"ABCDE"}), "", 5, "ABCDE", "ABCDE|"},
        {"longer: its end shows", keys({"ABCDEFG"}), "", 5, "ABCDEFG", "CDEFG|"},
        {"Home shows the beginning", keys({"ABCDEFG", home}), "", 5, "ABCDEFG", "ABCDE|"},
        {"Left keeps the cursor inside", keys({"ABCDEFG", left}), "", 5, "ABCDEFG", "CDEFG|"},
        {"Home, End", keys({"ABCDEFG", home, end}), "", 5, "ABCDEFG", "CDEFG|"},
        {"Right past the window scrolls",
         keys({"ABCDEFG", home, right, right, right, right, right}), "", 5, "ABCDEFG", "BCDEF|"},
        {"erased back into the field", keys({"ABCDEFG", keyBackspace, keyBackspace, keyBackspace}),
         "", 5, "ABCD", "ABCD |"},
        {"Esc blanks what was shown", keys({"ABCDEFG", keyEsc}), "", 5, "", "     |"},
        {"a start text longer than the field", {}, alphabet, 5, alphabet, "VWXYZ|"},
        {"one cell", keys({"JA"}), "", 1, "JA", "A|"},
        {"the limit holds", keys({repeated('x', 300)}), "", 5, repeated('x', 255), "xxxxx|"},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<InputEvent> events = c.typed;
        events.push_back(pressed(keyEnter));
        openWithSoftKeys(events);
        setColor(14, 1);
        setCursor(5, 28);
        // The bar stands in the first cell behind the field; the check of the cells reads one
        // column further than the field to include it.
        printText(repeated('_', c.width) + "|");
        setColor(15, 1);
        setCursor(5, 28);
        // A copy for the comparison below: outside the field, each cell must keep its character
        // and its colours.
        const Screen before = consoleScreen();
        // The width is what keeps the text in one row; without it, as in the tests above, long
        // input runs on into the next rows.
        EXPECT_EQ(readLine(c.startText, c.width), c.result);
        const Screen& s = consoleScreen();
        EXPECT_EQ(rowText(s, 5, 28, 28 + c.width), c.cells);
        for (int row = 1; row <= screenRows; ++row)
            for (int column = 1; column <= screenColumns; ++column)
                if (row != 5 || column < 28 || column >= 28 + c.width) {
                    EXPECT_EQ(cellAt(s, row, column), cellAt(before, row, column))
                        << row << "," << column;
                }
        EXPECT_EQ(s.row, 5) << "Enter moves to no other row: nothing scrolls";
        closeConsole();
    }
}
