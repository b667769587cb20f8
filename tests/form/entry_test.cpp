// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "form/form.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "support/headless_run.h"
#include "support/tempdir.h"

using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;
using namespace velmor::console;
using namespace velmor::form;

namespace {

using Keys = std::vector<InputEvent>;

Keys repeatedKey(Key key, int times) {
    // Parentheses pick the vector constructor that takes a count, so repeatedKey(keyEnter, 5)
    // gives five equal events. The count converts to an unsigned size and must not be negative.
    return Keys(times, pressed(key));
}

std::string screenText(int row, int column, int length) {
    // rowText takes the last column inclusively, so column 28 with length 5 reads columns 28 to
    // 32.
    return rowText(consoleScreen(), row, column, column + length - 1);
}

bool hasColor(int row, int column, int fg, int bg) {
    const Cell& cell = cellAt(consoleScreen(), row, column);
    return cell.fg == fg && cell.bg == bg;
}

// A part's header line as the encoder writes it, with check bytes at the end.
std::string headerLine(const std::string& count, const std::string& name) {
    // The name is padded to a field of 12: LOGO.GIF has 8 characters and gets 4 blanks. With a
    // longer name the unsigned subtraction wraps to a huge size and the string constructor throws.
    // The count goes in unpadded, so callers pass exactly three characters.
    std::string field = name + std::string(12 - name.size(), ' ');
    return " go_7+. 001 of " + count + " " + field + " 0020000 2280 08A (7PLUS v2.2) \xb0\xdb";
}

// Tests queue keystrokes, let the form read them through enter(), then look at state, at the text
// and colours on the headless screen, and at keysLeft(), which is zero when the form asked just as
// many questions as were answered. Console and drive map are shared by the whole process, so
// TearDown resets them. state lives for one test and carries over between several enter() calls
// within it.
struct EntryTest : ::testing::Test {
    TempDir tmp;    // working directory, also the process's current directory
    RunState state; // workDir is tmp with a backslash
    // Read while the fixture is constructed, before SetUp changes the directory. TearDown goes
    // back to it before tmp is destroyed, so the process no longer stands in the temporary
    // directory by then.
    std::filesystem::path savedCwd = std::filesystem::current_path();

    void SetUp() override {
        state.workDir = tmp.path + "\\";
        std::filesystem::current_path(tmp.path);
    }
    void TearDown() override {
        std::filesystem::current_path(savedCwd);
        // Some tests map a drive onto tmp; without the reset that mapping would reach the next
        // test.
        setDriveMap(DriveMap{});
        closeConsole();
    }

    // The form as the run shows it before an upload, with something left in the file panel.
    void enter(const Keys& keys) {
        // The keys are queued before the form asks anything. If they run out at a question, a
        // RunError with Ending::interrupted leaves this method, which enterFailing relies on.
        openHeadlessConsole(keys, CalendarDate{2026, 12, 22});
        drawMainForm(state, false);
        clearEntryFields();
        // Colour 0 on 2 and the # signs both differ from the cleared state, so
        // expectFilePanelCleared notices a panel that was blanked but not recoloured as well as
        // one never touched. The 17 characters from column 62 end in column 78.
        setColor(0, 2);
        for (int row = 8; row <= 20; ++row) {
            setCursor(row, 62);
            printText(std::string(17, '#'));
        }
        enterUploadDetails(state);
    }

    // Hands the error back by value so that a test can check its ending or code, and leaves the
    // console open so that the words on the screen can still be read. ADD_FAILURE is used because
    // the fatal ASSERT macros cannot stand in a function that returns a value.
    RunError enterFailing(const Keys& keys) {
        try {
            enter(keys);
        } catch (const RunError& e) {
            return e;
        }
        ADD_FAILURE() << "no error raised";
        return {};
    }

    void expectFilePanelCleared() {
        for (int row = 8; row <= 20; ++row) {
            EXPECT_EQ(screenText(row, 62, 17), std::string(17, ' ')) << "row " << row;
            EXPECT_TRUE(hasColor(row, 62, 14, 1) && hasColor(row, 78, 14, 1)) << "row " << row;
        }
    }
};

TEST_F(EntryTest, ExtensionDecidesWhatIsAskedAndWhatIsDerived) {
    tmp.write("logo.7pl", "\n" + headerLine("001", "LOGO.GIF") + "\nrest\n");
    // The header stands on the second line, after other text, so it has to be searched for and not
    // just read from the top.
    tmp.write("prog.p01", "mail text\n" + headerLine("003", "PROGRAM.ZIP") + "\n/program.zip/\n");
    struct Case {
        std::string name;                 // typed file name
        std::vector<std::string> further; // answers after the file name
        std::string title, kind, partCountText;
        double partCount;
        bool titleAsked, kindAsked;
    };
    // The first notes.xyz case answers the kind with an empty line, "tb" and "x" before "b". All
    // of them are used up and the kind ends as B, so the first three were refused and the question
    // came back each time. For tool.b01 the typed 3 lands in partCountText, while partCount stays
    // 1.
    const Case cases[] = {
        {"logo.7pl", {}, "LOGO", "T", "", 1, false, false},
        {"prog.p01", {}, "PROGRAM", "T", "", 3, false, false},
        {"tool.b01", {"3"}, "TOOL", "B", "3", 1, false, false},
        {"news.txt", {"Neues vom Treffen"}, "Neues vom Treffen", "T", "", 1, true, false},
        {"liesmich.doc", {"Lies mich"}, "Lies mich", "T", "", 1, true, false},
        {"setup.exe", {"Setup"}, "Setup", "B", "", 1, true, false},
        {"run.com", {""}, "", "B", "", 1, true, false},
        {"notes.xyz", {"Notizen", "", "tb", "x", "b"}, "Notizen", "B", "", 1, true, true},
        {"notes.xyz", {" Notiz ", "t"}, " Notiz ", "T", "", 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        enter(joinKeys({answers({"info", "alle", c.name}), answers(c.further)}));
        const UploadDetails& d = state.details;
        const std::string upperName = upperCased(c.name);
        // Zero here, with no error raised, means the number of questions matched the number of
        // answers; a question too few would leave keys over.
        EXPECT_EQ(keysLeft(), 0u);
        // The count belongs to recipient lists; a single typed call leaves it at 0.
        EXPECT_EQ(state.recipientCount, 0);
        EXPECT_EQ(d.recipient, "INFO");
        EXPECT_EQ(d.atBbs, "ALLE");
        EXPECT_EQ(d.filePath, tmp.path + "\\" + upperName);
        EXPECT_EQ(d.title, c.title);
        EXPECT_EQ(d.transferKind, c.kind);
        EXPECT_EQ(d.partCountText, c.partCountText);
        EXPECT_EQ(d.partCount, c.partCount);

        EXPECT_EQ(screenText(10, 28, 5), "ALLE_");
        // The extra cell proves that the name is followed by the field's underscores and by no
        // leftover text.
        EXPECT_EQ(screenText(12, 28, static_cast<int>(upperName.size()) + 1), upperName + "_");
        // A title derived from the file goes into state.details but is not written into its field,
        // so for logo.7pl the field still shows an underscore although the title is LOGO.
        const std::string shownTitle = c.titleAsked ? c.title : "_";
        EXPECT_EQ(screenText(14, 28, static_cast<int>(shownTitle.size())), shownTitle);
        EXPECT_EQ(screenText(16, 28, 1), c.kindAsked ? c.kind : "_");
        EXPECT_EQ(screenText(18, 28, 1), c.partCountText.empty() ? "_" : c.partCountText);
        expectFilePanelCleared();
        // The colour in force after the last question is part of the result, since later output
        // starts with it.
        EXPECT_EQ(consoleScreen().fg, 10);
        EXPECT_EQ(consoleScreen().bg, 1);
    }
}

TEST_F(EntryTest, TypedNamesWithADriveOrDirectoryStandAsTyped) {
    struct Case {
        std::string typed;                // file name answer
        std::vector<std::string> further; // answers after it
        std::string filePath, shown, title;
    };
    // workDir goes in front only when the name has neither drive nor directory: test.txt gets it,
    // a:test.txt and \dat\test.txt do not. The title of a .b01 file is cut from the last path
    // component, so A:PROG.B01 gives PROG.
    const std::string dir = tmp.path + "\\";
    const Case cases[] = {
        {"a:test.txt", {"T1"}, "A:TEST.TXT", "A:TEST.TXT", "T1"},
        {"\\dat\\test.txt", {"T2"}, "\\DAT\\TEST.TXT", "\\DAT\\TEST.TXT", "T2"},
        {"test.txt  ", {"T3"}, dir + "TEST.TXT", "TEST.TXT", "T3"},
        // Trailing blanks stay in a path given with a directory, so the extension no longer
        // tells the kind.
        {"c:\\x\\test.txt  ", {"T4", "t"}, "C:\\X\\TEST.TXT  ", "C:\\X\\TEST.TXT", "T4"},
        {"a:prog.b01", {"2"}, "A:PROG.B01", "A:PROG.B01", "PROG"},
        {"c:\\sp\\program.b01", {"2"}, "C:\\SP\\PROGRAM.B01", "C:\\SP\\PROGRAM.B01", "PROGRAM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The empty second answer leaves the field after the recipient blank, which the form
        // accepts.
        enter(joinKeys({answers({"info", "", c.typed}), answers(c.further)}));
        EXPECT_EQ(keysLeft(), 0u);
        EXPECT_EQ(state.details.filePath, c.filePath);
        EXPECT_EQ(state.details.title, c.title);
        EXPECT_EQ(screenText(12, 28, static_cast<int>(c.shown.size())), c.shown);
    }
}

TEST_F(EntryTest, EmptyNameOpensThePickerUntilAFileIsChosen) {
    // Mixed case on purpose: the chosen notes.xyz must arrive in filePath and on the screen as
    // NOTES.XYZ.
    const char* names[] = {"NEWS.TXT", "notes.xyz"};
    for (int i = 1; i <= 13; ++i)
        state.listing.cells[i] = std::string(17, ' ');
    for (int i = 0; i < 2; ++i)
        state.listing.cells[i + 1].replace(0, std::string(names[i]).size(), names[i]);
    // Cells count from 1, and 13 of them match the panel's rows 8 to 20. Only the first two hold
    // names here.
    state.listing.listLength = 13;

    const Keys esc = {pressed(keyEsc)}, enterKey = {pressed(keyEnter)};
    const Keys down = {pressed(extendedKey(scan::down))};
    // Esc, then a blank cell, ask the name again; then the second file is picked.
    const Keys escFirst = joinKeys({answers({"info", "", ""}), esc});
    // From the first cell, 12 steps down reach cell 13, which is blank, so Enter there chooses
    // nothing and the name is asked once more.
    const Keys blankCell =
        joinKeys({answers({""}), repeatedKey(extendedKey(scan::down), 12), enterKey});
    // One step down gives cell 2, although the picker was last left on cell 13: it starts at the
    // first cell whenever it opens.
    const Keys secondFile = joinKeys({answers({""}), down, enterKey});
    enter(joinKeys({escFirst, blankCell, secondFile, answers({"Notizen", "t"})}));
    EXPECT_EQ(keysLeft(), 0u);
    EXPECT_EQ(state.details.filePath, tmp.path + "\\NOTES.XYZ");
    EXPECT_EQ(state.details.title, "Notizen");
    EXPECT_EQ(screenText(12, 28, 10), "NOTES.XYZ_");
    expectFilePanelCleared();
}

TEST_F(EntryTest, SevenPlusFileIsFoundThroughDosPathRules) {
    // The folder is made in lower case and the form looks for C:\UPLOAD\PROG.P01, so the lookup
    // has to ignore case even where the file system does not.
    tmp.write("upload/prog.p01", "\n" + headerLine("  3", "PROG.EXE") + "\n");
    DriveMap map;
    map.folders[2] = tmp.path;
    map.currentDrive = 2;
    setDriveMap(map);
    enter(answers({"soft", "", "c:\\upload\\prog.p01"}));
    EXPECT_EQ(state.details.filePath, "C:\\UPLOAD\\PROG.P01");
    EXPECT_EQ(state.details.title, "PROG");
    // The count field holds two blanks and a 3; leading blanks are skipped.
    EXPECT_EQ(state.details.partCount, 3);
    EXPECT_EQ(keysLeft(), 0u);
}

// A header line begins with a blank and the lower-case mark including its dot. The title is the
// name up to the first dot, so A.B.C gives A. The count reads as many leading characters as form a
// whole number: 9E9 gives 9, 1.9 gives 1, and "- 3" gives 0 because a blank follows the sign.
TEST(SevenPlusHeader, FieldsOfTheHeaderLine) {
    struct Case {
        std::string line;
        bool header;
        std::string title;
        double count;
    };
    const Case cases[] = {
        {" go_7+. 001 of 003 PROGRAM.ZIP", true, "PROGRAM", 3},
        {headerLine("  3", "PROG.EXE"), true, "PROG", 3},
        {headerLine("010", "README"), true, "README", 10},
        {headerLine("002", "A.B.C"), true, "A", 2},
        {headerLine("000", "NULL.ZIP"), true, "NULL", 0},
        // The count is three digits: no decimal point, no exponent, but a sign.
        {headerLine("9E9", "BIG.ZIP"), true, "BIG", 9},
        {headerLine("1.9", "X"), true, "X", 1},
        {headerLine(".50", "X"), true, "X", 0},
        {headerLine("-02", "X"), true, "X", -2},
        {headerLine("+07", "X"), true, "X", 7},
        {headerLine(" -3", "X"), true, "X", -3},
        {headerLine("- 3", "X"), true, "X", 0},
        {headerLine("E9 ", "X"), true, "X", 0},
        {headerLine("1 2", "X"), true, "X", 1},
        {headerLine("   ", "!!*D.ZIP"), true, "!!*D", 0},
        {" go_7+. 001 of 12", true, "", 12},
        {" go_7+.", true, "", 0},
        {"go_7+. 001 of 003 PROG.ZIP", false, "", 0},
        {" GO_7+. 001 of 003 PROG.ZIP", false, "", 0},
        {" go_7+", false, "", 0},
        {"", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.line + "'");
        EXPECT_EQ(isSevenPlusHeader(c.line), c.header);
        // Title and count are checked for header lines only; the other rows carry placeholder
        // values.
        if (!c.header) continue;
        EXPECT_EQ(sevenPlusTitle(c.line), c.title);
        EXPECT_EQ(sevenPlusPartCount(c.line), c.count);
    }
}

// Control bytes go first, then leading blanks and exclamation marks. With "!\x01" nothing is left,
// so the file name takes over: its escape byte and "!" are dropped in the same way and X remains.
// If that leaves nothing either, the title is DATEI. Marks further back stay, as in A!B.
TEST(TitleFromFile, NeverBeginsWithAnExclamationMark) {
    struct Case {
        std::string title, filePath, safe;
    };
    const Case cases[] = {
        {"PROGRAM", "C:\\UP\\PROG.P01", "PROGRAM"},
        {"!!*D", "C:\\UP\\EVIL.P01", "*D"},
        {"!A!B", "C:\\UP\\X.7PL", "A!B"},
        {"A!", "C:\\UP\\X.7PL", "A!"},
        // Nothing left: the file's own name, itself without leading "!".
        {"!!!", "C:\\UP\\PROG.P01", "PROG"},
        {"!", "C:\\UP\\!!LOGO.7PL", "LOGO"},
        {"!!", "A:!X.B01", "X"},
        {"!", "C:\\UP\\!!.B01", "DATEI"},
        {"!", "C:\\UP\\.P01", "DATEI"},
        // A name field of blanks gives an empty title as before; it cannot be a command.
        {"", "C:\\UP\\PROG.P01", ""},
        // Control bytes never reach the script; blanks in front cannot hide a "!".
        {"\x1b]0;X\x07", "C:\\UP\\X.7PL", "]0;X"},
        {std::string("A\0B\x7f\x81", 5), "C:\\UP\\X.7PL", "AB\x81"},
        {" !EVIL", "C:\\UP\\X.7PL", "EVIL"},
        {"\t\x1b !!", "C:\\UP\\PROG.P01", "PROG"},
        {"!\x01", "C:\\UP\\\x1b!X.B01", "X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title + " from " + c.filePath);
        EXPECT_EQ(titleFromFile(c.title, c.filePath), c.safe);
    }
}

// The same rule seen through the whole form. For !!.p01 the header gives the title "!", which
// becomes empty, and the file name "!!" does too, so DATEI is used. A typed title skips the rule
// and keeps its marks.
TEST_F(EntryTest, TitlesFromFilesLoseLeadingExclamationMarks) {
    tmp.write("evil.7pl", headerLine("001", "!!*D.ZIP") + "\n");
    tmp.write("!!.p01", headerLine("002", "!.ZIP") + "\n");
    struct Case {
        std::vector<std::string> file; // the file name answer and what follows it
        std::string title;
    };
    const Case cases[] = {
        {{"evil.7pl"}, "*D"},        {{"!!.p01"}, "DATEI"},          {{"!!1x.b01", "2"}, "1X"},
        {{"!!!.b01", "2"}, "DATEI"}, {{"news.txt", "!!*D"}, "!!*D"}, // typed: the operator's own
                                                                     // business
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.front());
        enter(joinKeys({answers({"info", ""}), answers(c.file)}));
        EXPECT_EQ(keysLeft(), 0u);
        EXPECT_EQ(state.details.title, c.title);
    }
}

TEST_F(EntryTest, RecipientListGivesOneEntryPerLine) {
    // A form feed in a list is no part of a call, and the empty line no recipient.
    tmp.write("liste.txt", "  info\x0c  \r\n\nq0abc\r\n");
    // The blank between $$ and the file name is accepted and not taken as part of the name.
    enter(answers({"$$ liste.txt", "", "news.txt", "Neu"}));
    EXPECT_EQ(state.recipientCount, 2);
    // Entries count from 1, and the first one also becomes details.recipient.
    EXPECT_EQ(state.recipients.entries[1], "INFO");
    EXPECT_EQ(state.recipients.entries[2], "Q0ABC");
    EXPECT_EQ(state.details.recipient, "INFO");
    EXPECT_EQ(state.details.filePath, tmp.path + "\\NEWS.TXT");
    EXPECT_EQ(screenText(8, 28, 13), "INFO_________");
    // The field covers columns 28 to 40: the call stands in colour 15, the unused cells keep 14.
    // The number of recipients follows from column 41.
    EXPECT_TRUE(hasColor(8, 28, 15, 1));
    EXPECT_TRUE(hasColor(8, 40, 14, 1));
    EXPECT_EQ(screenText(8, 41, 19), " 2 Empf\x84nger       ");
}

// A list or 7PLUS file that cannot be opened is no reason to end the run: the report's words
// stand under the field, which starts again from the name as typed for the editing keys.
TEST_F(EntryTest, FileThatCannotBeOpenedIsAskedAgain) {
    tmp.write("liste.txt", "q0abc\r\n");
    tmp.write("good.p01", headerLine("002", "GUT.ZIP") + "\r\n");
    // A directory with a list's name exists but cannot be opened as a file, which is a different
    // failure from the missing nolist.txt.
    tmp.makeDir("ordner.txt");
    const Key home = extendedKey(scan::home);
    const Keys listAgain = joinKeys({answers({"$$nolist.txt"}),
                                     {pressed(keyEsc)},
                                     answers({"$$ordner.txt"}),
                                     {pressed(keyEsc)},
                                     answers({"$$ liste.txt"})});
    // GONE.P01 becomes GOOD.P01 by overwriting two letters.
    const Keys fileAgain = joinKeys(
        {answers({"", "gone.p01"}),
         {pressed(home), pressed(extendedKey(scan::right)), pressed(extendedKey(scan::right))},
         answers({"OD"})});
    // Esc empties the recipient field before each new list name, whereas the file name is mended
    // in place, which works only if the refused text is still in the field.
    enter(joinKeys({listAgain, fileAgain}));
    EXPECT_EQ(keysLeft(), 0u);
    EXPECT_EQ(state.recipientCount, 1);
    // answers keeps what was typed, in capitals, and details keeps what came of it, here the first
    // call of the list.
    EXPECT_EQ(state.answers.recipient, "$$ LISTE.TXT");
    EXPECT_EQ(state.details.recipient, "Q0ABC");
    EXPECT_EQ(state.details.filePath, tmp.path + "\\GOOD.P01");
    EXPECT_EQ(state.details.title, "GUT");
    EXPECT_EQ(state.details.partCount, 2);
    EXPECT_EQ(screenText(8, 42, 11), "1 Empf\x84nger");
    // The words went once the field was answered.
    EXPECT_EQ(screenText(9, 2, 58), std::string(58, ' '));
    // Rows 9 and 13 lie directly under the recipient and file name fields in rows 8 and 12.
    EXPECT_EQ(screenText(13, 2, 58), std::string(58, ' '));
}

// Part 256 on (".B100") has no DOS name: a count that reaches it, or one too large to read, is
// asked again as typed, the reason under the field; 255 and a fraction above it are taken.
TEST_F(EntryTest, ACountPastTheLastDosNameIsAskedAgain) {
    // The literal is split because the c after \x94 is a hex digit and would be read as part of
    // the escape.
    const std::string words = "*** H\x94"
                              "chstens 255 Teile: .B100 hat keinen DOS-Namen ***";
    // 1E30 still fits single precision and 1E39 lies past its largest value, about 3.4E38, so both
    // sides of that limit are tried.
    for (const char* count : {"256", " 300", "1E30", "1E39"}) {
        SCOPED_TRACE(count);
        const RunError e = enterFailing(answers({"info", "", "prog.b01", count}));
        EXPECT_EQ(e.ending, Ending::interrupted) << "the keys run out at the count asked again";
        // Read before closeConsole, while the refused question is still on the screen.
        EXPECT_EQ(screenText(19, 3, static_cast<int>(words.size())), words);
        closeConsole();
    }
    for (const char* count : {"255", "255.9", "0", ""}) {
        SCOPED_TRACE(count);
        // Esc wipes the refused 256, so each accepted count is typed into an empty field.
        enter(joinKeys(
            {answers({"info", "", "prog.b01", "256"}), {pressed(keyEsc)}, answers({count})}));
        EXPECT_EQ(keysLeft(), 0u);
        // The text is kept as typed: 255.9 is neither rounded nor cut, and an empty answer stays
        // empty.
        EXPECT_EQ(state.details.partCountText, count);
        EXPECT_EQ(state.answers.partCount, count);
        EXPECT_EQ(screenText(19, 2, 58), std::string(58, ' ')) << "the words went";
        closeConsole();
    }
}

// Every slip is asked again, with the reason under its field in the error report's words; the
// list file's reason names the DOS path where it was looked for.
TEST_F(EntryTest, EverySlipIsAskedAgainWithItsReasonUnderItsField) {
    tmp.makeDir("ordner.txt");
    tmp.write("empty.txt", "");
    // Lines made of blanks, a tab or a control byte hold no call, so this file is reported like
    // the empty one.
    tmp.write("blank.txt", "  \r\n\r\n\t\x07\r\n");
    // Close to a header, but the dot after the plus sign is missing, so no line qualifies.
    tmp.write("mail.7pl", "no header here\n go_7+ close but not\n");
    tmp.write("empty.p01", "");
    struct Case {
        Keys keys;
        int row;
        std::string words;
    };
    // With these folders the message would take 65 characters, more than the 57 cells from column
    // 3 to 59. Replacing the first folder by three dots brings it to 56.
    const std::string longDir = std::string(12, 'A') + "\\" + std::string(10, 'B');
    // The folders must exist: a missing file in an existing folder is reported by name, while a
    // missing folder gives error 76, as the nodir case shows.
    tmp.makeDir("SP/UP");
    tmp.makeDir(std::string(12, 'A') + "/" + std::string(10, 'B'));
    const Case cases[] = {
        {answers({"$$"}), 9, "*** Nach $$ fehlt der Name der Empf\x84ngerliste ***"},
        {answers({"$$   "}), 9, "*** Nach $$ fehlt der Name der Empf\x84ngerliste ***"},
        {answers({"$$nolist.txt"}), 9, "*** Datei C:\\NOLIST.TXT nicht vorhanden ***"},
        {answers({"$$\\sp\\..\\nolist.txt"}), 9, "*** Datei C:\\NOLIST.TXT nicht vorhanden ***"},
        {answers({"$$empty.txt"}), 9, "*** Datei C:\\EMPTY.TXT ohne Empf\x84nger ***"},
        {answers({"$$blank.txt"}), 9, "*** Datei C:\\BLANK.TXT ohne Empf\x84nger ***"},
        {answers({"$$ordner.txt"}), 9, "*** Im Programm Velmor ist Fehler  75  aufgetreten ***"},
        {answers({"$$nodir\\x.txt"}), 9, "*** Im Programm Velmor ist Fehler  76  aufgetreten ***"},
        {answers({"info", "", "c:\\sp\\up\\nope.p01"}), 13,
         "*** Datei C:\\SP\\UP\\NOPE.P01 nicht vorhanden ***"},
        {answers({"info", "", "mail.7pl"}), 13,
         "*** Datei " + tmp.path + "\\MAIL.7PL ohne 7PLUS-Kopfzeile ***"},
        {answers({"info", "", "c:\\empty.p01"}), 13,
         "*** Datei C:\\EMPTY.P01 ohne 7PLUS-Kopfzeile ***"},
        // Whole folders go from the middle, the name stays.
        {answers({"info", "", "c:\\" + longDir + "\\nope.7pl"}), 13,
         "*** Datei C:\\...\\" + std::string(10, 'B') + "\\NOPE.7PL nicht vorhanden ***"},
    };
    DriveMap map;
    map.folders[2] = tmp.path;
    map.currentDrive = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        setDriveMap(map);
        const RunError e = enterFailing(c.keys);
        EXPECT_EQ(e.ending, Ending::interrupted) << "the keys run out at the field asked again";
        // The length of tmp.path depends on the machine, so that message may be too long for the
        // row and is then not compared word for word.
        if (c.words.size() <= 57) {
            EXPECT_EQ(screenText(c.row, 3, static_cast<int>(c.words.size())), c.words);
        }
        // On a blank row find_last_not_of returns npos, far above 57, so this also fails when no
        // words were shown, whatever their length.
        EXPECT_LE(rowText(consoleScreen(), c.row, 2, 59).find_last_not_of(' '), 57u);
        closeConsole();
    }
}

// K: every field starts from what it was answered, so Enter alone gives the same upload, and a
// picked name stays without the picker.
TEST_F(EntryTest, EnteredAgainEveryFieldStartsFromItsAnswer) {
    tmp.write("liste.txt", "q0abc\r\nq0def\r\n");
    for (int i = 1; i <= 13; ++i)
        state.listing.cells[i] = std::string(17, ' ');
    state.listing.cells[1].replace(0, 9, "NOTES.XYZ");
    state.listing.listLength = 13;
    enter(joinKeys(
        {answers({"$$liste.txt", "q0box", ""}), {pressed(keyEnter)}, answers({"Notizen", "t"})}));
    // A copy, because the second entry below writes into state.details again.
    const UploadDetails first = state.details;
    EXPECT_EQ(first.filePath, tmp.path + "\\NOTES.XYZ");

    // Five Enters for five questions: recipient, the field after it, file name, title and kind.
    // The last two are asked because .xyz settles neither.
    openHeadlessConsole(repeatedKey(keyEnter, 5), CalendarDate{2026, 12, 22});
    drawMainForm(state, false);
    enterUploadAgain(state);
    EXPECT_EQ(keysLeft(), 0u);
    EXPECT_EQ(state.details.recipient, first.recipient);
    EXPECT_EQ(state.recipientCount, 2);
    EXPECT_EQ(state.details.atBbs, "Q0BOX");
    EXPECT_EQ(state.details.filePath, first.filePath);
    EXPECT_EQ(state.details.title, "Notizen");
    EXPECT_EQ(state.details.transferKind, "T");
    EXPECT_EQ(screenText(12, 28, 10), "NOTES.XYZ_");
    EXPECT_EQ(screenText(14, 28, 8), "Notizen_");

    // Esc erases a field's answer: the title, then a new one.
    openHeadlessConsole(
        joinKeys({repeatedKey(keyEnter, 3), {pressed(keyEsc)}, answers({"Neu", ""})}),
        CalendarDate{2026, 12, 22});
    drawMainForm(state, false);
    enterUploadAgain(state);
    // Three Enters keep the first three fields and Esc empties the title before Neu is typed; the
    // last Enter keeps the kind.
    EXPECT_EQ(state.details.title, "Neu");
    EXPECT_EQ(state.answers.title, "Neu");

    // A new upload starts empty.
    enter(answers({"info", "", "a.txt", ""}));
    // enterUploadDetails forgets the earlier answers: Enter alone would otherwise have brought
    // back Q0BOX.
    EXPECT_EQ(state.details.atBbs, "");
    EXPECT_EQ(state.details.title, "");
}

TEST_F(EntryTest, ListOfAHundredIsTakenAndOneMoreIsRefused) {
    for (int lines : {1, 100, 101}) {
        SCOPED_TRACE(lines);
        // Converted to CR LF twice: the empty line after each call does not count.
        std::string list;
        for (int i = 1; i <= lines; ++i)
            list += "CALL" + std::to_string(i) + "\r\r\n";
        tmp.write("LISTE.TXT", list);
        if (lines > 100) {
            // Unlike the slips that are asked again, a list of 101 calls leaves the form as a
            // RunError with code 9.
            EXPECT_EQ(enterFailing(answers({"$$LISTE.TXT"})).code, 9);
            continue;
        }
        enter(answers({"$$LISTE.TXT", "", "a.txt", ""}));
        EXPECT_EQ(state.recipientCount, lines);
        // With entries counted from 1, the last call sits at the index equal to the count, so 100
        // must be a valid index.
        EXPECT_EQ(state.recipients.entries[lines], "CALL" + std::to_string(lines));
    }
}

} // namespace
