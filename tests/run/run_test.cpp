// SPDX-License-Identifier: GPL-3.0-or-later
// Whole runs on the headless console against real temporary SP folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "headless_run.h"
#include "run/run.h"
#include "sp_drive.h"

using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;
using namespace velmor::run;

namespace {

// Plays scripted answers through whole runs and compares what is left behind: exit status, script,
// final screen and run state. Answers follow the order of the questions: mailbox, own call,
// directory, recipient, the part after @, file name, title, then J or N for another upload; a
// 7PLUS series skips the title. Status 1 is a reported error, 2 an unknown mailbox, 3 a finished
// script whose check found something, and 130 means Ctrl+C or that the keys ran out. A test
// therefore picks its stopping point by where its answers end. An unfinished script is read with
// unfinished(), a finished one with script().
const char* const mailboxLine = "Q0MB;COL2;COL3;COL4;COL5;COL6\r\n";

using RunFixture = SpDriveTest;

// Every line gets its CR LF, the last one too, so a script compared with the result must also end
// in CR LF. An empty list gives an empty string.
std::string crlfLines(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines)
        text += std::string(line) + "\r\n";
    return text;
}

TEST_F(RunFixture, PlainUploadWritesTheWholeScript) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    tmp.makeDir("SP/TEXT");
    HeadlessRun run = runHeadless(answers(
        {"Q0MB", "Q0ABC", "C:\\SP\\TEXT", "INFO", "ALLE", "NEWS.TXT", "Neues vom Treffen", "N"}));
    EXPECT_EQ(run.status, 3) << "the script names files that are not there";
    EXPECT_EQ(script(), crlfLines({"!Q0ABC", "Q0MB", "COL2", "!!1COL3", "S INFO @ ALLE", "!!1COL4",
                                   "Neues vom Treffen", "!!1COL2",
                                   "!!!C:\\SP\\TEXT\\NEWS.TXT \\Z\\r", "!!1COL6", "COL5", "!!*D"}));
    // The information screen, grey, with the cursor on row 24.
    EXPECT_EQ(cellAt(run.screen, 1, 1).bg, 7);
    EXPECT_EQ(run.screen.row, 24);
    EXPECT_EQ(run.screen.column, 1);
    for (int row : {3, 6, 8, 9, 10, 13, 14, 15, 16, 20, 21})
        EXPECT_NE(rowText(run.screen, row).find_first_not_of(' '), std::string::npos) << row;
    for (int row : {1, 2, 4, 5, 7, 11, 12, 17, 18, 19, 22, 23, 24})
        EXPECT_EQ(rowText(run.screen, row), std::string(80, ' ')) << row;
    EXPECT_EQ(cellAt(run.screen, 3, 15).fg, 4);
    EXPECT_EQ(cellAt(run.screen, 6, 5).fg, 1);
    EXPECT_EQ(cellAt(run.screen, 20, 5).fg, 4);
}

// Only the first part exists, yet three blocks are expected, because the count comes from "of 003"
// in its header. The suffix is typed in lower case to show that /s works like /S.
TEST_F(RunFixture, SevenPlusSeriesWithSOptionWritesEveryPart) {
    tmp.write("SP/VELMOR.INI", "Q0MB;COL2;COL3;COL4;COL5\n");
    // As the encoder leaves it on Linux: lower-case name, LF, a mail header in front.
    tmp.write("SP/7PLUS/prog.p01",
              "Betreff: PROG\n go_7+. 001 of 003 PROG.ZIP     0020000 0180 006 (7PLUS v2.2) \x81\n"
              "data\n");
    HeadlessRun run = runHeadless(
        answers({"Q0MB", "q0abc/s", "C:\\SP\\7PLUS", "SOFTWARE", "ALLE", "PROG.P01", "N"}));
    EXPECT_EQ(run.status, 3) << "the script names files that are not there";
    // The S option adds the !!P line and a second COL2 after the usual opening.
    std::string expected = crlfLines({"!Q0ABC", "Q0MB", "COL2", "!!P", "COL2"});
    // A series writes its own title line, such as "PROG.P02/ 3" for the second block, and the
    // names are in upper case although the file on disk is prog.p01.
    for (const char* part : {"01", "02", "03"})
        expected += crlfLines({"!!1COL3", "S SOFTWARE @ ALLE", "!!1COL4"}) + "PROG.P" + part +
                    "/ 3\r\n!!1COL2\r\n!!!C:\\SP\\7PLUS\\PROG.P" + part + " \\Z\\r\r\n";
    expected += "COL5\r\n";
    EXPECT_EQ(script(), expected);
}

TEST_F(RunFixture, MailboxAndOwnCallPrompts) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    // "" and "X" are too short; " Q" counts its blank. Not in the file: the mailbox is asked
    // again, the own call kept.
    const std::vector<InputEvent> typed = answers({"", "X", " q", "/S"});
    HeadlessRun run = runHeadless(typed);
    EXPECT_EQ(run.status, 130) << "the keys end at the mailbox asked again";
    EXPECT_EQ(rowText(run.screen, 4, 28, 30), " Q*") << "the call as typed, to mend";
    EXPECT_EQ(rowText(run.screen, 4, 64, 66), "/S_");
    const std::string reason = "BoxenCall nicht in C:\\SP\\VELMOR.INI: Q0MB";
    EXPECT_EQ(rowText(run.screen, 21, 3, 59), reason + std::string(57 - reason.size(), ' '));
    EXPECT_FALSE(scriptExists());

    // Mended, the run goes on to the directory with the own call as it was typed.
    run = runHeadless(joinKeys({typed, {pressed(keyEsc)}, answers({"q0", ""})}));
    EXPECT_EQ(run.status, 130) << "the keys end at the recipient";
    EXPECT_EQ(run.state.boxCall, "Q0");
    EXPECT_EQ(run.state.ownCall, "");
    EXPECT_TRUE(run.state.sOption);
    EXPECT_EQ(rowText(run.screen, 4, 28, 30), "Q0_");
    EXPECT_EQ(rowText(run.screen, 21, 3, 59), std::string(57, ' '));
    EXPECT_EQ(run.state.workDir, "C:\\SP\\");
}

// The suffix is followed by two blanks, so it is recognised only if the blanks at the end are
// ignored. Both must be gone from the stored call.
TEST_F(RunFixture, OwnCallLosesTrailingBlanksAndSuffix) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    HeadlessRun run = runHeadless(answers({"q0mb", "q0abc/s  ", "", "INFO", "", "X.TXT", "", "N"}));
    EXPECT_EQ(run.status, 3) << "the script names files that are not there";
    EXPECT_EQ(run.state.ownCall, "Q0ABC");
    EXPECT_TRUE(run.state.sOption);
    // The five lines are 8 + 6 + 6 + 5 + 6 = 31 bytes with their CR LF, which is the whole opening
    // of the script.
    EXPECT_EQ(script().substr(0, 31), crlfLines({"!Q0ABC", "Q0MB", "COL2", "!!P", "COL2"}));
}

TEST_F(RunFixture, MissingConfigurationIsReportedOnTheBlankScreen) {
    // No keys are supplied: had the run reached a question it would end with 130, so status 1
    // shows that the configuration is read before anything is asked.
    HeadlessRun run = runHeadless({});
    EXPECT_EQ(run.status, 1);
    std::string report = "*** Datei C:\\SP\\VELMOR.INI nicht vorhanden ***";
    // Text that starts in column 3 ends in column 2 plus its length.
    EXPECT_EQ(rowText(run.screen, 22, 3, 2 + static_cast<int>(report.size())), report);
    for (int row : {1, 4, 21, 23})
        EXPECT_EQ(rowText(run.screen, row), std::string(80, ' '));
    EXPECT_EQ(cellAt(run.screen, 1, 1).bg, 1);
    EXPECT_EQ(cellAt(run.screen, 22, 3).fg, 15);
}

TEST_F(RunFixture, LongMissingPathMovesOnlyWhatDoesNotFit) {
    const std::string dir = "C:\\SP\\" + std::string(46, 'D');
    tmp.makeDir("SP/" + std::string(46, 'D'));
    setenv("SPDIR", dir.c_str(), 1);
    HeadlessRun run = runHeadless(answers({}));
    EXPECT_EQ(run.status, 1);
    // The path fits on row 22 after "*** Datei "; the rest goes to row 23; nothing scrolls.
    EXPECT_EQ(rowText(run.screen, 22, 3, 12), "*** Datei ");
    EXPECT_EQ(rowText(run.screen, 22, 13, 12 + static_cast<int>(dir.size()) + 11),
              dir + "\\VELMOR.INI");
    EXPECT_EQ(rowText(run.screen, 23, 1, 20), " nicht vorhanden ***");
    EXPECT_EQ(rowText(run.screen, 21), std::string(80, ' '));
}

TEST_F(RunFixture, ErrorCodesAreReportedWithTheirNumber) {
    struct Case {
        const char* name;
        const char* spDir;      // SPDIR
        const char* ini;        // VELMOR.INI content, nullptr for none
        const char* scriptName; // command line
        int code;
        std::string explanation; // on standard error, "@" standing for drive C:'s folder
    };
    const Case cases[] = {
        {"empty configuration", "C:\\SP", "", "", 62,
         "velmor: error 62: the file ends too early: @/SP/VELMOR.INI"},
        {"missing SP folder", "C:\\NOWHERE", nullptr, "", 76,
         "velmor: error 76: folder not found: @/NOWHERE/VELMOR.INI"},
        {"script in a missing folder", "C:\\SP", mailboxLine, "sub\\out.do", 76,
         "velmor: error 76: folder not found: @/SP/SUB/OUT.DO"},
        {"unmapped drive", "Q:\\SP", nullptr, "", 68,
         "velmor: error 68: drive Q: is not in VELMOR_DRIVES"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pointer is tested, not the text: "" creates an empty file, nullptr creates none.
        if (c.ini) tmp.write("SP/VELMOR.INI", c.ini);
        setenv("SPDIR", c.spDir, 1);
        // The answers cover the three questions before the recipient. A case that raised no error
        // would run out of keys there and end with 130 instead of 1.
        HeadlessRun run = runHeadless(answers({"Q0MB", "", ""}), c.scriptName);
        EXPECT_EQ(run.status, 1);
        std::string report =
            "*** Im Programm Velmor ist Fehler  " + std::to_string(c.code) + "  aufgetreten ***";
        EXPECT_EQ(rowText(run.screen, 22, 3, 2 + static_cast<int>(report.size())), report);
        EXPECT_EQ(run.screen.fg, 10);
        EXPECT_EQ(run.screen.bg, 1);
        std::string explanation = c.explanation;
        // Only the first "@" is replaced, and the unmapped drive has none because there is no
        // Linux path to show.
        if (const auto at = explanation.find('@'); at != std::string::npos)
            explanation.replace(at, 1, tmp.path);
        EXPECT_EQ(run.explanation, explanation);
        EXPECT_FALSE(scriptExists("SP/SUB/OUT.DO"));
        // The next case may need the file to be absent. Removing one that was never written is no
        // error.
        std::filesystem::remove(tmp.path + "/SP/VELMOR.INI");
    }
}

TEST_F(RunFixture, TheExplanationNamesTheLinuxPathAndNoControlReachesTheTerminal) {
    struct Case {
        RunError error;
        std::string line; // "@" standing for drive C:'s folder
    };
    // The code alone does not choose the text: 68 reads differently for "open" and for "map path".
    // An unknown code such as 99 gets a general text, an empty path adds nothing after it, and a
    // path without a drive letter is taken to be on C:.
    const Case cases[] = {
        {{7, "allocate", ""}, "velmor: error 7: out of memory"},
        {{68, "open", "C:\\SP\\TTY"}, "velmor: error 68: no such drive or device: @/SP/TTY"},
        {{68, "map path", "d:X.TXT"}, "velmor: error 68: drive d: is not in VELMOR_DRIVES"},
        {{61, "write", "\\SP\\Velmor.DO"},
         "velmor: error 61: disk full or file too large: @/SP/Velmor.DO"},
        {{99, "open", ""}, "velmor: error 99: unexpected error"},
        // A name refused for its control bytes cannot be mapped: its DOS text, made harmless.
        {{64, "map path", "C:\\A\x1b[2J\x07.TXT"},
         "velmor: error 64: not a usable DOS file name: C:\\A?[2J?.TXT"},
        // Code page 437 becomes UTF-8 in the Linux path and stays readable.
        {{53, "open", "C:\\SP\\\x84RGER.TXT"},
         "velmor: error 53: file not found: @/SP/\u00e4RGER.TXT"},
    };
    for (const Case& c : cases) {
        std::string line = c.line;
        if (const auto at = line.find('@'); at != std::string::npos) line.replace(at, 1, tmp.path);
        EXPECT_EQ(errorExplanation(c.error), line) << c.line;
    }
    // The drive's own folder may hold bytes that a terminal takes for controls: a C1 control in
    // UTF-8, bytes that are no UTF-8 (C1 controls to a Latin-1 terminal).
    tmp.makeDir("SP/\xc2\x9b"
                "2J\x9b\xff\xc3");
    // This must come after the loop, whose "@" stands for the folder mapped before. The literal is
    // split after \x9b because a hex escape takes in all hex digits that follow and would swallow
    // the 2.
    mapDriveC(tmp.path + "/SP/\xc2\x9b"
                         "2J\x9b\xff\xc3");
    EXPECT_EQ(errorExplanation(RunError{53, "open", "C:\\A.TXT"}),
              "velmor: error 53: file not found: " + tmp.path + "/SP/?2J?\?\?/A.TXT");
}

// If one of the refused answers were accepted, the later answers would shift to the wrong
// questions and R2 would no longer arrive as a recipient.
TEST_F(RunFixture, YesNoQuestionsAskAgainUntilJOrN) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    tmp.write("SP/A.TXT", "a");
    // "ja", "" and " J" are asked again; "j" then "j" keeps the directory.
    HeadlessRun run = runHeadless(answers({"Q0MB", "", "", "R1", "", "A.TXT", "t1", "ja", "", " J",
                                           "j", "j", "R2", "", "B.TXT", "t2", "n"}));
    EXPECT_EQ(run.status, 3) << "the script names files that are not there";
    std::string s = script();
    EXPECT_NE(s.find("!!!C:\\SP\\A.TXT \\Z\\r\r\n"), std::string::npos);
    // B.TXT lands in C:\SP without the directory being typed again, so the second "j" did keep it.
    EXPECT_NE(s.find("!!!C:\\SP\\B.TXT \\Z\\r\r\n"), std::string::npos);
    EXPECT_NE(s.find("S R2\r\n"), std::string::npos);
}

TEST_F(RunFixture, OnlyTheFirstDirectoryPromptUpperCases) {
    tmp.write("SP/VELMOR.INI", "$DPATH=c:\\sp\\files old\r\n" + std::string(mailboxLine));
    tmp.makeDir("SP/FILES");
    tmp.makeDir("OTHER");
    HeadlessRun run = runHeadless(
        answers({"Q0MB", "",      "", "R1", "",  "A.TXT", "",   "J", "N",     "c:\\other", "R2",
                 "",     "b.txt", "", "J",  "N", "",      "R3", "",  "C.TXT", "",          "N"}));
    EXPECT_EQ(run.status, 3) << "the script names files that are not there";
    std::string s = script();
    // Empty first answer: the default directory from $DPATH=.
    EXPECT_NE(s.find("!!!C:\\SP\\FILES\\A.TXT"), std::string::npos);
    // A later answer keeps its case; the file name is still upper-cased.
    EXPECT_NE(s.find("!!!c:\\other\\B.TXT"), std::string::npos);
    EXPECT_NE(s.find("!!!C:\\SP\\FILES\\C.TXT"), std::string::npos);
}

TEST_F(RunFixture, ControlBytesOfTheDefaultDirectoryShowAsGlyphs) {
    // A form feed in $DPATH= must show, not wipe the form: no DOS name holds it, so the
    // directory is asked again with the path in the reason.
    tmp.write("SP/VELMOR.INI", "$DPATH=C:\\A\x0c"
                               "B\r\n" +
                                   std::string(mailboxLine));
    HeadlessRun run = runHeadless(answers({"Q0MB", "", ""}));
    EXPECT_EQ(run.status, 130); // the keys end at the directory asked again
    EXPECT_EQ(rowText(run.screen, 21, 3, 45), "*** Verzeichnis C:\\A\x0c"
                                              "B\\ nicht vorhanden ***");
    EXPECT_EQ(cellAt(run.screen, 1, 1).ch, 0xC9);
    EXPECT_EQ(rowText(run.screen, 4, 28, 31), "Q0MB");
}

TEST_F(RunFixture, LongDirectoryIsShownCutButUsedWhole) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    std::string dir = "C:\\SP\\ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    tmp.makeDir("SP/ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    HeadlessRun run = runHeadless(answers({"Q0MB", "", dir, "R", "", "A.TXT", "", "N"}));
    EXPECT_EQ(run.status, 3) << "the script names files that are not there";
    EXPECT_NE(script().find("!!!" + dir + "\\A.TXT"), std::string::npos);
    EXPECT_EQ(run.state.workDir, dir + "\\");
}

TEST_F(RunFixture, ErrorAfterBlocksKeepsWhatWasWritten) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    // More calls than a list holds: refused, not cut.
    std::string calls;
    for (int i = 0; i < 101; ++i)
        calls += "Q0C" + std::to_string(i) + "\r\n";
    tmp.write("SP/BIG.TXT", calls);
    HeadlessRun run = runHeadless(
        answers({"Q0MB", "", "", "INFO", "", "A.TXT", "T", "J", "J", "$$C:\\SP\\BIG.TXT"}));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(unfinished(), crlfLines({"Q0MB", "COL2", "!!1COL3", "S INFO", "!!1COL4", "T",
                                       "!!1COL2", "!!!C:\\SP\\A.TXT \\Z\\r"}));
    EXPECT_FALSE(scriptExists());
    std::string report = "*** Im Programm Velmor ist Fehler  9  aufgetreten ***";
    EXPECT_EQ(rowText(run.screen, 22, 3, 2 + static_cast<int>(report.size())), report);
}

TEST_F(RunFixture, CtrlCEndsTheRunAndKeepsTheScript) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    // "INF" is typed without Enter, so Ctrl+C arrives in the middle of an answer.
    HeadlessRun run =
        runHeadless(joinKeys({answers({"Q0MB", "", ""}), typedKeys("INF"), {pressed(keyCtrlC)}}));
    EXPECT_EQ(run.status, 130);
    // The notice is written right behind the typed text: 3 + 14 characters fill the 17 columns
    // exactly.
    EXPECT_EQ(rowText(run.screen, 8, 28, 44), "INF*Unterbrochen*");
    // The mailbox lines are written before the recipient is asked; the half-typed recipient is
    // not.
    EXPECT_EQ(unfinished(), crlfLines({"Q0MB", "COL2"}));
    EXPECT_FALSE(scriptExists());
}

// In a field whose text reaches its end the mark covers the end of the text: it never runs over
// the frame into the panel.
TEST_F(RunFixture, CtrlCInAFullFieldMarksItInsideTheForm) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    tmp.write("SP/A.TXT", "a\r\n");
    const std::string full = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDE"; // the title field's 31 cells
    struct Case {
        const char* what;
        std::string typed;
        std::string shown; // columns 28-60
    };
    const Case cases[] = {
        {"filled", full, full.substr(0, 17) + "*Unterbrochen* \xBA"},
        {"scrolled", full + "FGHIJ", (full + "FGHIJ").substr(5, 17) + "*Unterbrochen* \xBA"},
        {"room left", "TITEL", "TITEL*Unterbrochen*" + std::string(12, '_') + " \xBA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HeadlessRun run =
            runHeadless(joinKeys({answers({"Q0MB", "", "", "INFO", "", "A.TXT"}),
                                  typedKeys(c.typed),
                                  {pressed(keyCtrlC)}}));
        forgetUnfinishedRun(); // each case starts afresh
        EXPECT_EQ(run.status, 130);
        EXPECT_EQ(rowText(run.screen, 14, 28, 60), c.shown);
        EXPECT_EQ(rowText(run.screen, 14, 61, 80), "                   \xBA");
    }
}

TEST_F(RunFixture, ScriptNameOfTheConfigurationIsRefused) {
    // The name is in lower case on disk, so the comparison with the configuration must not depend
    // on case.
    tmp.write("SP/velmor.ini", mailboxLine);
    HeadlessRun run = runHeadless(answers({"Q0MB", "", ""}), "velmor.ini");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(rowText(run.screen, 22, 3, 56),
              "*** Im Programm Velmor ist Fehler  75  aufgetreten ***");
    // Opening the script for writing on this path would have destroyed the configuration, so its
    // bytes are compared as well.
    EXPECT_EQ(tmp.read("SP/velmor.ini"), mailboxLine);
}

TEST_F(RunFixture, ScriptNameFromTheCommandLine) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    HeadlessRun run =
        runHeadless(answers({"Q0MB", "", "", "R", "", "A.TXT", "", "N"}), "  box.do ");
    EXPECT_EQ(run.status, 3) << "the script names files that are not there";
    // The blanks around the name are dropped, it is put in upper case, and a name without a
    // directory goes into the SP folder.
    EXPECT_EQ(run.state.scriptPath, "C:\\SP\\BOX.DO");
    EXPECT_TRUE(scriptExists("SP/BOX.DO"));
}

// A name DOS cannot create is refused with 64 on the blank start-up screen, before the form and
// its three questions; nothing is created. Names DOS can create reach the form.
TEST_F(RunFixture, ScriptNameThatCanNeverBeCreatedIsRefusedAtOnce) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    // SUB must exist, so that a case inside it is judged by its name and does not fail over a
    // missing folder.
    tmp.makeDir("SP/SUB");
    struct Case {
        const char* name; // command line
        bool refused;
    };
    // Device names are refused with an extension or inside a folder too, but COM10 and CONSOLE
    // merely begin like one. A blank within a name is refused, while one at the end of a folder
    // name is accepted. C:X.DO is refused for having a drive but no backslash after it.
    const Case cases[] = {
        {"CON", true},         {"nul.do", true},        {"SUB\\LPT1.X", true},
        {"com9", true},        {"A B", true},           {"A B.DO", true},
        {"SUB X\\Y.DO", true}, {"A\"B", true},          {"A*.DO", true},
        {"A?", true},          {"A+B", true},           {"A,B", true},
        {"C:X.DO", true},      {"A;B", true},           {"A<B", true},
        {"A=B", true},         {"A>B", true},           {"[AB]", true},
        {"A|B", true},         {"A\tB", true},          {"SUB\\X.DO", false},
        {"SUB \\X.DO", false}, {"..\\SP\\X.DO", false}, {"\x84RGER.DO", false},
        {"COM10", false},      {"CONSOLE.DO", false},   {"A-B_C.D~O", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without keys the two outcomes stay apart: a refused name ends with 1 before any
        // question, an accepted one with 130 at the first question.
        const HeadlessRun run = runHeadless({}, c.name);
        if (c.refused) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(rowText(run.screen, 22, 3, 56),
                      "*** Im Programm Velmor ist Fehler  64  aufgetreten ***");
            EXPECT_EQ(rowText(run.screen, 1), std::string(80, ' ')) << "the form was drawn";
            EXPECT_TRUE(
                run.explanation.starts_with("velmor: error 64: not a usable DOS file name: "))
                << run.explanation;
        } else {
            EXPECT_EQ(run.status, 130); // the keys end at the first question
            EXPECT_EQ(cellAt(run.screen, 1, 1).ch, 0xC9);
        }
    }
    // The folder is listed after all cases, so accepted names are covered as well: stopping at the
    // first question leaves neither a script nor an unfinished one.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(sp))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives its entries in no fixed order, so they are sorted before the
    // comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"SUB", "VELMOR.INI"}));
}

} // namespace

namespace {

// The header's slips are asked again at their field, the reason on row 21 until it is mended.
TEST_F(RunFixture, HeaderSlipsAreAskedAgainWithTheirReasonOnRowTwentyOne) {
    std::string manyBoxes;
    for (int i = 10; i < 22; ++i)
        manyBoxes += "DB0X" + std::to_string(i) + ";>;>;Titel:;B;>\r\n";
    struct Case {
        const char* what;
        std::string ini;
        std::vector<std::string> typed; // the keys run out at the field asked again
        std::string reason;
        int row, column; // where the slip's answer still stands
        std::string shown;
    };
    const Case cases[] = {
        {"mailbox",
         mailboxLine,
         {"Q0XY", "Q0ABC"},
         "BoxenCall nicht in C:\\SP\\VELMOR.INI: Q0MB",
         4,
         28,
         "Q0XY"},
        {"mailbox, more calls than fit",
         "# boxes\r\n$F01=ALLE\r\n" + manyBoxes,
         {"Q0XY", ""},
         "BoxenCall nicht in C:\\SP\\VELMOR.INI: DB0X10 DB0X11 ...",
         4,
         28,
         "Q0XY"},
        {"first directory",
         mailboxLine,
         {"Q0MB", "", "c:\\uplaod"},
         "*** Verzeichnis C:\\UPLAOD\\ nicht vorhanden ***",
         6,
         28,
         "C:\\UPLAOD"},
        {"default directory",
         "$DPATH=C:\\FORT\r\n" + std::string(mailboxLine),
         {"Q0MB", "", ""},
         "*** Verzeichnis C:\\FORT\\ nicht vorhanden ***",
         6,
         28,
         "*Unterbrochen*"}, // nothing typed
        {"later directory",
         mailboxLine,
         {"Q0MB", "", "", "INFO", "", "A.TXT", "", "J", "N", "c:\\sp\\..\\weg"},
         "*** Verzeichnis C:\\weg\\ nicht vorhanden ***",
         6,
         28,
         "c:\\sp\\..\\weg"}, // as typed, not upper-cased
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tmp.write("SP/VELMOR.INI", c.ini);
        const HeadlessRun run = runHeadless(answers(c.typed));
        forgetUnfinishedRun(); // each case starts afresh
        EXPECT_EQ(run.status, 130);
        EXPECT_EQ(rowText(run.screen, 21, 3, 59),
                  c.reason + std::string(57 - c.reason.size(), ' '));
        EXPECT_EQ(
            rowText(run.screen, c.row, c.column, c.column + static_cast<int>(c.shown.size()) - 1),
            c.shown)
            << "asked again as typed";
    }

    // Mended, the reason goes and the run goes on.
    tmp.write("SP/VELMOR.INI", mailboxLine);
    tmp.makeDir("UPLOAD");
    const HeadlessRun run =
        runHeadless(joinKeys({answers({"Q0MB", "", "c:\\uplaod"}),
                              {pressed(keyEsc)},
                              answers({"c:\\upload", "INFO", "", "A.TXT", "", "N"})}));
    EXPECT_EQ(run.status, 3) << "A.TXT is not there";
    EXPECT_EQ(run.state.workDir, "C:\\UPLOAD\\");
    EXPECT_NE(script().find("!!!C:\\UPLOAD\\A.TXT \\Z\\r"), std::string::npos);
}

} // namespace
