// SPDX-License-Identifier: GPL-3.0-or-later
// Whole runs with texts and names as DOS leaves them: a list file that ends in Ctrl+Z, a name
// with blanks after it, a relative name taken from where the operator stands.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "headless_run.h"
#include "sp_drive.h"

namespace {

const char* const mailboxLine = "Q0MB;COL2;COL3;COL4;COL5;COL6\r\n";
const char* const header = "!Q0ABC\r\nQ0MB\r\nCOL2\r\n";
const char* const trailer = "!!1COL6\r\nCOL5\r\n!!*D\r\n";

std::string blockFor(const std::string& recipient) {
    return "!!1COL3\r\nS " + recipient + "\r\n!!1COL4\r\nTitel\r\n!!1COL2\r\n" +
           "!!!C:\\SP\\A.TXT \\Z\\r\r\n";
}

std::vector<InputEvent> uploadTo(const std::string& recipient) {
    return answers({"Q0MB", "Q0ABC", "", recipient, "", "A.TXT", "Titel", "N"});
}

struct ListCase {
    const char* name;
    std::string list;                    // the list file's bytes
    std::vector<std::string> recipients; // the blocks it must give, in order
};

struct DosTextRun : SpDriveTest {
    void expectBlocksForList(const ListCase& c) {
        tmp.write("SP/LISTE.TXT", c.list);
        const HeadlessRun run = runHeadless(uploadTo("$$C:\\SP\\LISTE.TXT"));
        EXPECT_EQ(run.status, 3) << "the script names files that are not there";
        std::string expected = header;
        for (const std::string& recipient : c.recipients)
            expected += blockFor(recipient);
        EXPECT_EQ(script(), expected + trailer);
    }
};

// DOS editors and COPY CON end a text with Ctrl+Z; nothing after it is a recipient.
TEST_F(DosTextRun, ListFileEndsAtItsCtrlZ) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    const ListCase cases[] = {
        {"after the last line end", "q0aaa\r\nQ0BBB\r\n\x1A", {"Q0AAA", "Q0BBB"}},
        {"right after the last call", "Q0AAA\r\nQ0BBB\x1A", {"Q0AAA", "Q0BBB"}},
        {"with more behind it", "Q0AAA\r\n\x1A\x1A\x1AQ0ZZZ\r\nS Q0ZZZ\r\n", {"Q0AAA"}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        expectBlocksForList(c);
    }

    // A list that is nothing but its Ctrl+Z has no recipient: it is asked again.
    tmp.write("SP/LISTE.TXT", "\x1A\r\nQ0AAA\r\n");
    const HeadlessRun run = runHeadless(answers({"Q0MB", "", "", "$$C:\\SP\\LISTE.TXT"}));
    EXPECT_EQ(run.status, 130) << "the keys end at the recipient asked again";
    EXPECT_EQ(rowText(run.screen, 9, 3, 46), "*** Datei C:\\SP\\LISTE.TXT ohne Empf\x84nger ***");
}

// A list converted to CR LF twice, or holding what was never typed: only calls become blocks,
// and no control byte reaches an "S" line.
TEST_F(DosTextRun, ListFileLinesWithoutACallAndControlBytesAreLeftOut) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    const ListCase cases[] = {
        {"CR LF twice", "Q0AAA\r\r\nQ0BBB\r\r\n", {"Q0AAA", "Q0BBB"}},
        {"blank lines", "\r\n   \r\nQ0AAA\r\n\t\r\n  \n", {"Q0AAA"}},
        {"escape and bell", "q0\x1b[2Jaaa\x07\r\n\x1b\r\n", {"Q0[2JAAA"}},
        {"an environment's NULs",
         std::string("PATH=/bin\0HOME=/\0\n\0\0\n", 21),
         {"PATH=/BINHOME=/"}},
        {"high bytes stay", "Q0\x81\xe1\x7f\xff\r\n", {"Q0\x81\xe1\xff"}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        expectBlocksForList(c);
    }
}

// The operator stands in C:\SP\LISTS: a list file named without a directory is found there,
// blanks after its name or not.
TEST_F(DosTextRun, RelativeListFileIsTakenFromWhereTheOperatorStands) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    tmp.write("SP/LISTS/liste.txt", "Q0AAA\r\n");
    tmp.write("SP/liste.txt", "Q0WRONG\r\n");
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(sp + "/LISTS");
    for (const char* typed : {"$$LISTE.TXT", "$$ liste.txt  ", "$$..\\LISTS\\LISTE.TXT",
                              "$$C:LISTE.TXT ", "$$\\SP\\LISTS\\LISTE.TXT"}) {
        SCOPED_TRACE(typed);
        const HeadlessRun run = runHeadless(uploadTo(typed));
        EXPECT_EQ(run.status, 3) << "the script names files that are not there";
        EXPECT_EQ(script(), std::string(header) + blockFor("Q0AAA") + trailer);
    }
    // A name that is not there says where it was looked for.
    const HeadlessRun run = runHeadless(answers({"Q0MB", "", "", "$$OVLIST.TXT"}));
    EXPECT_EQ(rowText(run.screen, 9, 3, 54),
              "*** Datei C:\\SP\\LISTS\\OVLIST.TXT nicht vorhanden ***");
    std::filesystem::current_path(saved);
}

} // namespace
