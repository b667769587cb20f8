// SPDX-License-Identifier: GPL-3.0-or-later
// Mending as the operator types: a file that cannot be opened is asked again, and K takes the
// upload just written back and enters it again from what its fields held.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "pty_session.h"
#include "velmor_session.h"

using namespace velmor::console;

namespace {

void typeLines(PtySession& s, std::initializer_list<const char*> lines) {
    for (const char* line : lines) {
        sendBytes(s, std::string(line) + "\r");
        ASSERT_TRUE(waitForQuiet(s)) << line;
    }
}

// A real encoding: the check holds every 7PLUS part against what a decoder needs. The sample's
// LF line ends made CR LF, as a DOS encoder writes them.
std::string sevenPlusSample(const std::string& name) {
    std::ifstream in(std::string(VELMOR_TESTS_DIR) + "/check/7plus/" + name, std::ios::binary);
    std::string text;
    for (std::istreambuf_iterator<char> c(in), end; c != end; ++c)
        text += *c == '\n' ? std::string("\r\n") : std::string(1, *c);
    return text;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(VelmorTakeBack, AMissingListFileAndAMissing7PlusFileAreAskedAgain) {
    ScratchDrive drive;
    drive.write("SP/LISTE.TXT", "q0aa\r\nq0bb\r\nq0cc\r\n");
    drive.write("UPLOAD/prog.7pl", sevenPlusSample("logo.7pl"));
    PtySession s;
    START_SESSION(s, velmorOn(drive));
    ASSERT_TRUE(waitForField(s, 4, 28));
    typeLines(s, {"Q0BOX", "", "", "$$C:\\SP\\LSTE.TXT"});
    ASSERT_TRUE(waitForText(s, "*** Datei C:\\SP\\LSTE.TXT nicht vorhanden ***"));
    // The name as typed, to mend: its end in the field's 13 cells, the cursor after it.
    EXPECT_EQ(cellsText(s, 8, 28, 40), ":\\SP\\LSTE.TXT");
    ASSERT_TRUE(waitForField(s, 8, 41));
    // Home, nine cells right, Ins, and the missing letter typed in.
    pressKey(s, VTERM_KEY_HOME);
    for (int i = 0; i < 9; ++i)
        pressKey(s, VTERM_KEY_RIGHT);
    pressKey(s, VTERM_KEY_INS);
    sendBytes(s, "I\r");
    ASSERT_TRUE(waitForText(s, "3 Empf\u00e4nger"));
    EXPECT_FALSE(screenContains(s, "nicht vorhanden"));
    typeLines(s, {"", "PROG.P01"});
    ASSERT_TRUE(waitForText(s, "*** Datei C:\\UPLOAD\\PROG.P01 nicht vorhanden ***"));
    for (int i = 0; i < 3; ++i)
        pressKey(s, VTERM_KEY_BACKSPACE);
    sendBytes(s, "7PL\r");
    ASSERT_TRUE(waitForQuiet(s));
    EXPECT_FALSE(screenContains(s, "nicht vorhanden"));
    typeLines(s, {"N"});
    ASSERT_TRUE(waitForExit(s));
    EXPECT_EQ(exitCode(s), 0);
    const std::string script = drive.read("SP/Velmor.DO");
    EXPECT_EQ(occurrences(script, "C:\\UPLOAD\\PROG.7PL"), 3u) << script;
    EXPECT_NE(script.find("S Q0CC"), std::string::npos) << script;
    expectTerminalRestored(s);
}

// A typo no rule can see: K, Enter through the fields as typed, a new title.
TEST(VelmorTakeBack, KOnACleanUploadWithANewTitleGivesTheNewTitleOnly) {
    ScratchDrive drive;
    PtySession s;
    START_SESSION(s, velmorOn(drive));
    ASSERT_TRUE(waitForField(s, 4, 28));
    typeLines(s, {"Q0BOX", "", "", "INFO", "", "NEWS.TXT", "Neuigkieten"});
    EXPECT_EQ(cellsText(s, 8, 62, 78), std::string(17, ' ')) << "a clean upload, an empty panel";
    typeLines(s, {"K"});
    // The recipient again, starting from what it held.
    ASSERT_TRUE(waitForField(s, 8, 32));
    EXPECT_EQ(cellsText(s, 8, 28, 40), "INFO_________");
    typeLines(s, {"", ""});
    EXPECT_EQ(cellsText(s, 12, 28, 35), "NEWS.TXT");
    EXPECT_EQ(cellsText(s, 8, 62, 78), std::string(17, ' ')) << "the picker stays shut";
    typeLines(s, {""});
    ASSERT_TRUE(waitForField(s, 14, 39));
    EXPECT_EQ(cellsText(s, 14, 28, 38), "Neuigkieten");
    pressKey(s, VTERM_KEY_ESCAPE);
    ASSERT_TRUE(waitUntil(s, [](const PtySession& p) {
        return cellsText(p, 14, 28, 38) == std::string(11, ' ');
    })) << "Esc erases the title";
    typeLines(s, {"Neuigkeiten", "N"});
    ASSERT_TRUE(waitForExit(s));
    EXPECT_EQ(exitCode(s), 0);
    const std::string script = drive.read("SP/Velmor.DO");
    EXPECT_EQ(occurrences(script, "NEWS.TXT"), 1u) << script;
    EXPECT_EQ(script.find("Neuigkieten"), std::string::npos) << script;
    EXPECT_NE(script.find("Neuigkeiten\r\n"), std::string::npos) << script;
    expectTerminalRestored(s);
}

// A text with a /EX line: N ends with the problem on the exit screen and status 3; K and another
// file instead give a script with only the mended upload and status 0.
TEST(VelmorTakeBack, AnUploadWithAProblemIsMendedWithK) {
    for (const bool mend : {false, true}) {
        SCOPED_TRACE(mend ? "K" : "N");
        ScratchDrive drive;
        drive.write("UPLOAD/ex.txt", "Hallo\r\n/ex\r\nweiter\r\n");
        PtySession s;
        START_SESSION(s, velmorOn(drive));
        ASSERT_TRUE(waitForField(s, 4, 28));
        typeLines(s, {"Q0BOX", "", "", "INFO", "", "EX.TXT", "Text"});
        // The panel on the right: how many, the first, and the key to mend it.
        ASSERT_TRUE(waitForText(s, "1 Problem:"));
        EXPECT_EQ(cellsText(s, 8, 62, 78), "1 Problem:       ");
        EXPECT_TRUE(screenContains(s, "/EX in Zeile 2"));
        EXPECT_EQ(cellsText(s, 20, 62, 78), "K = \u00e4ndern       ");
        if (mend) {
            typeLines(s, {"K"});
            EXPECT_FALSE(screenContains(s, "1 Problem:")) << "cleared as the upload begins again";
            typeLines(s, {"", ""});
            ASSERT_TRUE(waitForField(s, 12, 34));
            pressKey(s, VTERM_KEY_ESCAPE);
            ASSERT_TRUE(waitUntil(s, [](const PtySession& p) {
                return cellsText(p, 12, 28, 33) == std::string(6, ' ');
            })) << "Esc erases the name";
            typeLines(s, {"NEWS.TXT", "", "N"});
        } else {
            typeLines(s, {"N"});
        }
        ASSERT_TRUE(waitForExit(s));
        const std::string script = drive.read("SP/Velmor.DO");
        if (mend) {
            EXPECT_EQ(exitCode(s), 0);
            EXPECT_EQ(script.find("EX.TXT"), std::string::npos) << script;
            EXPECT_EQ(occurrences(script, "C:\\UPLOAD\\NEWS.TXT"), 1u) << script;
        } else {
            EXPECT_EQ(exitCode(s), 3);
            EXPECT_TRUE(screenContains(s, "/EX in Zeile 2"))
                << s.output.substr(s.output.size() - 300);
        }
        expectTerminalRestored(s);
    }
}

// The upload's own check as the exit screen's: a short one shows no notice, a long one says it is
// under way, and Ctrl+C ends only the check: the panel says so and the question comes.
TEST(VelmorTakeBack, CtrlCEndsOnlyTheUploadsCheck) {
    ScratchDrive drive;
    // A Ctrl+A at every line's start: a rule for each of 128 million lines takes a while.
    std::string slow;
    for (int i = 0; i < (64 << 20); ++i)
        slow += "\x01\n";
    drive.write("UPLOAD/slow.txt", slow);
    slow = {};
    PtySession s;
    START_SESSION(s, velmorOn(drive));
    ASSERT_NO_FATAL_FAILURE(answerUpToTheFileName(s));
    typeLines(s, {"NEWS.TXT", "Neues", "J", "J"});
    EXPECT_EQ(s.output.find("Die Datei wird"), std::string::npos) << "a short check shows nothing";
    typeLines(s, {"INFO", ""});
    sendBytes(s, "SLOW.TXT\rLangsam\r");
    ASSERT_TRUE(waitForText(s, "Die Datei wird", std::chrono::seconds(5)));
    EXPECT_EQ(cellsText(s, 9, 62, 78), "gepr\u00fcft ...      ");
    sendBytes(s, "\x03");
    ASSERT_TRUE(waitForText(s, "abgebrochen.", std::chrono::seconds(2)))
        << "the check ended before the Ctrl+C: the file is too small for this machine";
    EXPECT_EQ(cellsText(s, 8, 62, 78), "Die Pr\u00fcfung wurde");
    EXPECT_EQ(cellsText(s, 20, 62, 78), "K = \u00e4ndern       ");
    ASSERT_TRUE(waitForField(s, 20, 28)) << "the question, the run goes on";
    EXPECT_FALSE(s.exited);
    // The exit screen's check is as long: Ctrl+C ends it too.
    sendBytes(s, "N\r");
    ASSERT_TRUE(waitForText(s, "Velmor.DO: "));
    sendBytes(s, "\x03");
    ASSERT_TRUE(waitForExit(s));
    EXPECT_EQ(exitCode(s), 3) << "the check was stopped, or it found the Ctrl+A lines";
    const std::string script = drive.read("SP/Velmor.DO");
    EXPECT_NE(script.find("!!!C:\\UPLOAD\\SLOW.TXT \\Z\\r\r\n"), std::string::npos) << script;
    expectTerminalRestored(s);
}

// L with the terminal's own keys: the list in the panel, the mark moved up, Del and J take the
// first upload out; the script holds the second alone.
TEST(VelmorTakeBack, LListsTheUploadsAndDelRemovesOne) {
    ScratchDrive drive;
    drive.write("SP/LISTE.TXT", "q0aa\r\nq0bb\r\nq0cc\r\n");
    PtySession s;
    START_SESSION(s, velmorOn(drive));
    ASSERT_NO_FATAL_FAILURE(answerUpToTheFileName(s));
    typeLines(s, {"NEWS.TXT", "Neues", "J", "J", "$$C:\\SP\\LISTE.TXT", "", "README.TXT",
                  "Lies mich", "L"});
    EXPECT_EQ(cellsText(s, 8, 62, 78), "2 Uploads:       ");
    EXPECT_EQ(cellsText(s, 9, 62, 78), " 1 INFO          ");
    EXPECT_EQ(cellsText(s, 10, 62, 78), " NEWS.TXT      /1");
    EXPECT_EQ(cellsText(s, 11, 62, 78), "!2 LISTE.TXT (3) ") << "the check found something";
    EXPECT_EQ(ptyCell(s, 11, 62).bg, ptyCell(s, 12, 62).bg) << "the last upload marked";
    EXPECT_NE(ptyCell(s, 11, 62).bg, ptyCell(s, 9, 62).bg);
    pressKey(s, VTERM_KEY_UP);
    ASSERT_TRUE(waitUntil(s, [](const PtySession& p) {
        return ptyCell(p, 9, 62).bg == ptyCell(p, 10, 62).bg &&
               ptyCell(p, 9, 62).bg != ptyCell(p, 11, 62).bg;
    })) << "the mark on the first";
    pressKey(s, VTERM_KEY_DEL);
    ASSERT_TRUE(waitForText(s, "Upload 1 entfernen? (J/N)"));
    typeLines(s, {"J"});
    EXPECT_EQ(cellsText(s, 8, 62, 78), "1 Upload:        ");
    EXPECT_EQ(cellsText(s, 20, 3, 29), "noch eine Datei senden : _ ");
    pressKey(s, VTERM_KEY_ESCAPE);
    ASSERT_TRUE(waitUntil(s, [](const PtySession& p) {
        return cellsText(p, 8, 62, 78) == std::string(17, ' ');
    })) << "Esc: the question again";
    typeLines(s, {"N"});
    ASSERT_TRUE(waitForExit(s));
    EXPECT_EQ(exitCode(s), 3) << "what the check found in the second";
    const std::string script = drive.read("SP/Velmor.DO");
    EXPECT_EQ(script.find("NEWS.TXT"), std::string::npos) << script;
    EXPECT_EQ(occurrences(script, "C:\\UPLOAD\\README.TXT"), 3u) << script;
    expectTerminalRestored(s);
}

} // namespace
