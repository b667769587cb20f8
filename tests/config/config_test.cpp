// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/config.h"
#include "platform/error.h"
#include "platform/textfile.h"
#include "support/tempdir.h"

using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;
using namespace velmor::config;

namespace {

// The line end goes after the last line too, so joined({""}) is a file of one empty line and not
// an empty file. FindMailbox also calls it with "|" to make a readable trace label.
std::string joined(const std::vector<std::string>& lines, const std::string& lineEnd = "\r\n") {
    std::string text;
    for (const std::string& line : lines)
        text += line + lineEnd;
    return text;
}

// A VELMOR.INI in a fresh folder; spDir names the folder as a DOS path from the root.
struct IniFolder {
    TempDir dir;
    RunState state;
    explicit IniFolder(const std::string& content) {
        dir.write("VELMOR.INI", content);
        // The closing backslash is needed: the readers put "VELMOR.INI" straight behind spDir, as
        // the path check in MissingOrEmptyFileRaisesAndNamesThePath shows.
        state.spDir = dir.path + "\\";
        // Starting out equal to spDir lets a test tell "no $DPATH line took effect" from a changed
        // folder.
        state.defaultDir = state.spDir;
    }
    // findMailbox takes the call it looks for from the state and leaves the matching line's
    // columns in state.mailbox; the return value tells whether there was a match.
    bool find(const std::string& boxCall) {
        state.boxCall = boxCall;
        return findMailbox(state);
    }
};

// 0 stands for an action that raised nothing. Exceptions other than RunError pass through and fail
// the test.
int errorCodeOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const RunError& e) {
        return e.code;
    }
    return 0;
}

std::vector<std::string> columnsOf(const MailboxEntry& e) {
    return {e.column1, e.column2, e.column3, e.column4, e.column5, e.column6};
}

// Counts this process's open descriptors through Linux's /proc. The descriptor that the listing
// itself holds is counted as well, the same in both calls, so two counts can be compared though
// neither is exact.
std::size_t openDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

TEST(ReadSoftKeys, OneLineSetsOneKey) {
    struct Case {
        std::string line;
        int key;
        std::string text;
    };
    // A line is cut to 20 characters, and the text is what follows the first five, so 15 at most.
    // "$F05=abcdefghijklm   xyz" becomes "$F05=" with 13 letters and two blanks, and trimming on
    // the right then leaves the 13 letters. Blanks on the left stay.
    const std::vector<Case> cases = {
        {"$F01=Hallo", 1, "Hallo"},
        {"$F01 Hallo", 1, "Hallo"}, // position 5 may hold anything
        {"$F01 = Hallo", 1, "= Hallo"},
        {"$F01", 1, ""},
        {"$F01=", 1, ""},
        {"$F02=abcdefghijklmnopqrst", 2, "abcdefghijklmno"},
        {"$F03=ab   ", 3, "ab"},
        {"$F04=  ab", 4, "  ab"},
        {"$F05=abcdefghijklm   xyz", 5, "abcdefghijklm"}, // cut to 20, then trimmed
        {"$F10=x", 10, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A fresh folder and state for each line, or a key set by an earlier case would still
        // stand in the check of all ten.
        IniFolder ini(joined({c.line}));
        readSoftKeys(ini.state);
        // A key line counts as a definition even when its text is empty, as for "$F01".
        EXPECT_TRUE(ini.state.softKeysDefined);
        for (int k = 1; k <= 10; ++k)
            EXPECT_EQ(ini.state.softKeys.texts[k], k == c.key ? c.text : "") << "F" << k;
    }
}

TEST(ReadSoftKeys, LinesThatAreNoKeyLinesSetNothing) {
    // Near misses: numbers outside 01 to 10, a small f, a single digit, a blank or "#" in front,
    // and another "$" line. Position and case of "$F" must both be right.
    for (const std::string line :
         {"$F11=x", "$f01=x", "$F00=x", "$F1=x", " $F01=x", "#$F01=x", "$DPATH=C:\\", ""}) {
        SCOPED_TRACE(line);
        IniFolder ini(joined({"Q0MB;a;b", line}));
        readSoftKeys(ini.state);
        EXPECT_FALSE(ini.state.softKeysDefined);
        for (int k = 1; k <= 10; ++k)
            EXPECT_EQ(ini.state.softKeys.texts[k], "");
    }
}

TEST(ReadSoftKeys, ReadsTheWholeFileAndTheLastLineForAKeyWins) {
    // The second $F01 stands behind a mailbox line and has no line end, so this fails if reading
    // stops at the first mailbox line or drops an unfinished last line.
    IniFolder ini("$F01=erst\r\n$F02=zwei\r\nQ0MB;a\r\n$F01=zuletzt");
    readSoftKeys(ini.state);
    EXPECT_EQ(ini.state.softKeys.texts[1], "zuletzt");
    EXPECT_EQ(ini.state.softKeys.texts[2], "zwei");
}

TEST(ParseMailboxLine, SplitsIntoSixColumns) {
    struct Case {
        std::string line;
        std::vector<std::string> columns;
    };
    // A run of ";" is one separator, so an empty column cannot be written between two others:
    // "Q0MB;c2;;c3" puts c3 in column 3. Blanks before a column go, those behind it stay, and
    // columns past the sixth are dropped.
    const std::vector<Case> cases = {
        {"Q0MB;c2;;c3", {"Q0MB", "c2", "c3", "", "", ""}},
        {"  Q0MB ; c2", {"Q0MB ", "c2", "", "", "", ""}},
        {";Q0MB;c2", {"Q0MB", "c2", "", "", "", ""}},
        {"a;b;c;d;e;f;g;h", {"a", "b", "c", "d", "e", "f"}},
        {"a ;  b  ;c; ", {"a ", "b  ", "c", "", "", ""}},
        {"", {"", "", "", "", "", ""}},
        {"    ", {"", "", "", "", "", ""}},
        {";;;", {"", "", "", "", "", ""}},
        {" #Q0MB;x", {"#Q0MB", "x", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.line + "\"");
        EXPECT_EQ(columnsOf(parseMailboxLine(c.line)), c.columns);
    }
}

TEST(NextToken, RunsOfDelimitersCountAsOneAndTheEndStaysEmpty) {
    // The state carries the source and the position between calls: a non-empty source starts a new
    // text, an empty one goes on with the last.
    TokenizerState t;
    EXPECT_EQ(nextToken(t, "A;;C", ";"), "A");
    EXPECT_EQ(t.position, 2u);
    EXPECT_EQ(nextToken(t, "", ";"), "C");
    EXPECT_EQ(nextToken(t, "", ";"), "");
    // With the source used up the position is past its four characters, and a further call gives
    // an empty token again instead of starting over.
    EXPECT_EQ(t.position, 5u);
    EXPECT_EQ(nextToken(t, "", ";"), "");
    // A new source starts afresh; every character of the set delimits.
    EXPECT_EQ(nextToken(t, ", x ,y", ", "), "x");
    EXPECT_EQ(nextToken(t, "", ", "), "y");
    EXPECT_EQ(nextToken(t, "", ", "), "");
}

TEST(FindMailbox, MatchesAPrefixOfColumn1AndTheFirstMatchWins) {
    struct Case {
        std::vector<std::string> lines;
        std::string boxCall;
        bool found;
        std::string column1;
        std::string column2;
    };
    // The call must be a prefix of column 1 in the same case: "Q0MB" takes "Q0MBX" if that line
    // comes first, while "Q0MBXY" does not match the shorter "Q0MBX". A "#" makes a comment only
    // in the first position; behind a blank it belongs to the column.
    const std::vector<Case> cases = {
        {{"Q0MBX;a", "Q0MB;b"}, "Q0MB", true, "Q0MBX", "a"},
        {{"Q0MBX;a", "Q0MB;b"}, "Q0MBX", true, "Q0MBX", "a"},
        {{"Q0MB;b", "Q0MBX;a"}, "Q0MBX", true, "Q0MBX", "a"},
        {{"Q0MBX;a"}, "Q0MBXY", false, "", ""},
        {{"q0mb;b"}, "Q0MB", false, "", ""},
        {{"#Q0MB;x"}, "#Q0MB", false, "", ""},
        {{"#Q0MB;x", "Q0MB;y"}, "Q0MB", true, "Q0MB", "y"},
        {{" #Q0MB;x"}, "#Q0MB", true, "#Q0MB", "x"},
        {{"  Q0MB ; c2"}, "Q0MB", true, "Q0MB ", "c2"},
        {{"", "   ", ";;"}, "Q0", false, "", ""},
        // A line after a line of eight columns starts afresh.
        {{"a;b;c;d;e;f;g;h", "Q0MB;x"}, "Q0MB", true, "Q0MB", "x"},
        // Other "$" lines are upper-cased mailbox lines.
        {{"$f01=q0mb;x"}, "$F01=Q0MB", true, "$F01=Q0MB", "X"},
        {{"$dpath="}, "$DPATH=", true, "$DPATH=", ""},
        {{"$dpath= c:\\files;x"}, "$DPATH= C", true, "$DPATH= C:\\FILES", "X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.lines, "|") + " / " + c.boxCall);
        IniFolder ini(joined(c.lines));
        EXPECT_EQ(ini.find(c.boxCall), c.found);
        if (c.found) {
            EXPECT_EQ(ini.state.mailbox.column1, c.column1);
            EXPECT_EQ(ini.state.mailbox.column2, c.column2);
        }
        // None of these lines names a usable folder: "$dpath=" has no path, and "$dpath= c:\files"
        // has a blank where the path should begin.
        EXPECT_EQ(ini.state.defaultDir, ini.state.spDir);
    }
}

TEST(FindMailbox, DefaultDirectoryFromTheLastDpathLineAboveTheMatch) {
    struct Case {
        std::vector<std::string> lines;
        std::string defaultDir; // "" for spDir unchanged
    };
    const std::vector<Case> cases = {
        {{"$dpath=c:\\files", "Q0MB;a"}, "C:\\FILES\\"},
        {{"$DPATH=C:\\FILES\\ old", "Q0MB;a"}, "C:\\FILES\\"},
        {{"$DPATH=D:\\A\\", "$DPATH=D:\\B", "Q0MB;a"}, "D:\\B\\"},
        {{"$DPATH=D:\\A", "Q0MB;a", "$DPATH=D:\\B"}, "D:\\A\\"},
        {{"$DPATH=", "Q0MB;a"}, ""},
        {{"$DPATH= C:\\FILES", "Q0MB;a"}, ""},
        {{"Q0MB;a", "$DPATH=D:\\B"}, ""},
        {{"#$DPATH=D:\\B", "Q0MB;a"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.lines, "|"));
        IniFolder ini(joined(c.lines));
        ASSERT_TRUE(ini.find("Q0MB"));
        EXPECT_EQ(ini.state.mailbox.column2, "a");
        EXPECT_EQ(ini.state.defaultDir, c.defaultDir.empty() ? ini.state.spDir : c.defaultDir);
    }
}

TEST(ConfigFile, LineEndsOfEveryKindReadAlike) {
    // $F02 comes after the mailbox line, so the same file shows that the soft keys are read to the
    // end while the mailbox search may stop earlier.
    const std::vector<std::string> lines = {"# Boxen", "$F01=Hallo", "$DPATH=D:\\UP",
                                            "Q0MB;c2;c3;c4;c5;c6", "$F02=Ende"};
    for (const std::string lineEnd : {"\r\n", "\n", "\r"}) {
        SCOPED_TRACE(testing::PrintToString(lineEnd));
        IniFolder ini(joined(lines, lineEnd));
        readSoftKeys(ini.state);
        EXPECT_EQ(ini.state.softKeys.texts[1], "Hallo");
        EXPECT_EQ(ini.state.softKeys.texts[2], "Ende");
        ASSERT_TRUE(ini.find("Q0MB"));
        EXPECT_EQ(columnsOf(ini.state.mailbox),
                  (std::vector<std::string>{"Q0MB", "c2", "c3", "c4", "c5", "c6"}));
        EXPECT_EQ(ini.state.defaultDir, "D:\\UP\\");
    }
}

TEST(ConfigFile, MissingOrEmptyFileRaisesAndNamesThePath) {
    TempDir dir;
    // Built by hand and not with IniFolder, because the folder must at first hold no VELMOR.INI.
    RunState state;
    state.spDir = dir.path + "\\";
    state.boxCall = "Q0MB";
    const std::string path = state.spDir + "VELMOR.INI";

    // The report of a missing file names the error's path.
    for (const std::function<void()>& read : std::vector<std::function<void()>>{
             [&] { readSoftKeys(state); }, [&] { findMailbox(state); },
             [&] { listMailboxCalls(state, 10); }}) {
        // If the read returns, this stays as constructed and the two checks after the try block
        // report it.
        RunError raised;
        try {
            read();
        } catch (const RunError& e) {
            raised = e;
        }
        EXPECT_EQ(raised.code, 53);
        EXPECT_EQ(raised.path, path);
    }

    dir.write("VELMOR.INI", "");
    // A file that is there but has no bytes is told apart from a missing one by its code, 62
    // against 53.
    EXPECT_EQ(errorCodeOf([&] { readSoftKeys(state); }), 62);
    EXPECT_EQ(errorCodeOf([&] { findMailbox(state); }), 62);

    // One empty line is a file like any other.
    dir.write("VELMOR.INI", "\r\n");
    EXPECT_EQ(errorCodeOf([&] { readSoftKeys(state); }), 0);
    EXPECT_FALSE(state.softKeysDefined);
    EXPECT_EQ(errorCodeOf([&] { EXPECT_FALSE(findMailbox(state)); }), 0);
}

TEST(ConfigFile, FileIsClosedWhenReadingFails) {
    // A line beyond the reader's limit fails after the file was opened.
    IniFolder ini("$F01=a\r\n" + std::string(maxTextLine + 10, 'x') + "\r\n");
    const std::size_t before = openDescriptors();
    EXPECT_EQ(errorCodeOf([&] { readSoftKeys(ini.state); }), 14);
    EXPECT_EQ(errorCodeOf([&] { ini.find("Q0MB"); }), 14);
    // Checked after both readers have failed, so a handle left open by either one raises the
    // count.
    EXPECT_EQ(openDescriptors(), before);
}

} // namespace
