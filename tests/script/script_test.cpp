// SPDX-License-Identifier: GPL-3.0-or-later
#include "fixture.h"
#include "form/form.h"
#include "golden.h"

using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;
using namespace velmor::console;
using namespace velmor::script;
using namespace velmor::form;

namespace {

using Lines = std::vector<std::string>;

TEST_F(ScriptTest, PlainUploadWritesTheWholeScriptOverAnOldOne) {
    // SetUp has already opened the script. It is closed here so the old contents can be put in its
    // place, and the next open must then empty the file rather than append to it.
    closeScript(state);
    tmp.write("VELMOR.DO", "an older script\r\nthat must go\r\n");
    openScript(state);
    state.ownCall = "Q0ABC";
    state.details = {"INFO", "ALLE", "C:\\SP\\TEXT\\NEWS.TXT", "Neues vom Treffen", "T", "", 1};
    // Header, blocks and trailer are appended in the order of the calls, so this order is the
    // order in the file.
    writeScriptHeader(state);
    writeSendBlocks(state, state.details.recipient);
    writeScriptTrailer(state);
    // Reading closes the script first. The comparison is by bytes, so the line ends count as well.
    EXPECT_EQ(scriptBytes(), readGolden("script", "plain.do"));
}

TEST_F(ScriptTest, SevenPlusSeriesWritesTheWholeScript) {
    state.ownCall = "Q0ABC";
    state.sOption = true;
    // Without column 6 the trailer is column 5 alone, and the "/S" option adds its lines to the
    // header: this script takes the branches the plain one leaves out.
    state.mailbox.column6 = "";
    state.details = {"SOFTWARE", "ALLE", "C:\\SP\\7PLUS\\PROG.P01", "PROG", "T", "", 3};
    writeScriptHeader(state);
    writePass(state.details.recipient);
    writeScriptTrailer(state);
    EXPECT_EQ(scriptBytes(), readGolden("script", "series.do"));
    EXPECT_EQ(told, (Lines{"PROG.P01/ 3 T"}));
}

TEST_F(ScriptTest, HeaderLinesFollowOwnCallAndSOption) {
    struct Case {
        std::string ownCall; // as stored
        bool sOption;        // "/S" typed
        Lines expected;      // header lines
    };
    // A call of blanks alone counts as none and writes no "!" line, but blanks before a real call
    // are kept as stored. With the option set, "!!P" and column 2 once more follow the usual
    // lines.
    const Case cases[] = {
        {"Q0ABC", false, {"!Q0ABC", "Q0MB", "COL2"}},
        {"", false, {"Q0MB", "COL2"}},
        {"   ", false, {"Q0MB", "COL2"}},
        {"  Q0ABC", true, {"!  Q0ABC", "Q0MB", "COL2", "!!P", "COL2"}},
        {"", true, {"Q0MB", "COL2", "!!P", "COL2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("own call '" + c.ownCall + "'");
        openScript(state);
        state.ownCall = c.ownCall;
        state.sOption = c.sOption;
        writeScriptHeader(state);
        EXPECT_EQ(scriptLines(), c.expected);
    }
}

TEST_F(ScriptTest, PlainBlockSendAndTransferLines) {
    struct Case {
        std::string atBbs, title, kind, filePath; // upload fields
        std::string sendLine, transferLine;       // lines 2 and 6
    };
    // The kind picks the transfer line: "T" gives "!!!" with " \Z\r" at the end, "B" gives "!!S"
    // and the bare path. An empty title still takes its line, so the block stays six lines long.
    // The path "AB" is shorter than an extension and must pass whole.
    const Case cases[] = {
        {"ALLE", "Neu", "T", "C:\\A.TXT", "S INFO @ ALLE", "!!!C:\\A.TXT \\Z\\r"},
        {"", "Neu", "T", "C:\\A.TXT", "S INFO", "!!!C:\\A.TXT \\Z\\r"},
        {"   ", "Neu", "T", "C:\\A.TXT", "S INFO", "!!!C:\\A.TXT \\Z\\r"},
        {" DL", "Neu", "T", "C:\\A.TXT", "S INFO @  DL", "!!!C:\\A.TXT \\Z\\r"},
        {"ALLE", "", "B", "C:\\SP\\PROG.EXE", "S INFO @ ALLE", "!!SC:\\SP\\PROG.EXE"},
        {"", "Kurz", "T", "AB", "S INFO", "!!!AB \\Z\\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("atBbs '" + c.atBbs + "', kind " + c.kind + ", " + c.filePath);
        openScript(state);
        state.details = {"INFO", c.atBbs, c.filePath, c.title, c.kind, "", 1};
        // The fixture gathers the told titles over the whole test, so without this the second case
        // would see the first one's as well.
        told.clear();
        writePass(state.details.recipient);
        EXPECT_EQ(scriptLines(),
                  (Lines{"!!1COL3", c.sendLine, "!!1COL4", c.title, "!!1COL2", c.transferLine}));
        EXPECT_EQ(told, (Lines{c.title + " " + c.kind}));
    }
}

TEST_F(ScriptTest, TrailerNeedsColumn5AndBothColumnsForTheFrame) {
    struct Case {
        std::string column5, column6; // mailbox columns
        Lines expected;               // trailer lines
    };
    // Column 5 decides whether there is a trailer at all. Column 6 only adds the frame around it
    // and writes nothing by itself.
    const Case cases[] = {
        {"COL5", "COL6", {"!!1COL6", "COL5", "!!*D"}},
        {"COL5", "", {"COL5"}},
        {"", "COL6", {}},
        {"", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("column5 '" + c.column5 + "', column6 '" + c.column6 + "'");
        openScript(state);
        // Both columns are set in every case, as the state lives on through the loop and would
        // carry over the values of the case before.
        state.mailbox.column5 = c.column5;
        state.mailbox.column6 = c.column6;
        writeScriptTrailer(state);
        EXPECT_EQ(scriptLines(), c.expected);
    }
}

TEST_F(ScriptTest, EveryRecipientOfAListGetsItsWholeSeriesInListOrder) {
    // The list is counted from 1, and entry 0 stays unused here.
    state.recipients.entries[1] = "SOFT";
    state.recipients.entries[2] = "IN\x0b"; // cursor home, shown as a glyph
    state.recipients.entries[3] = "Q0ABC";
    state.recipientCount = 3;
    state.details = {"SOFT", "ALLE", "C:\\SP\\PROG.P01", "PROG", "T", "", 2};
    // As the run's loop does it: each pass names its recipient and shows it on row 8.
    for (int pass = 1; pass <= 3; ++pass) {
        const std::string& shown = state.recipients.entries[pass];
        showRecipient(shown);
        writeSendBlocks(state, shown);
        // The field is 13 cells wide and filled up with underscores. The subtraction is unsigned,
        // so a name here must not be longer than 13.
        EXPECT_EQ(screenText(8, 28, 13), shown + std::string(13 - shown.size(), '_'));
        EXPECT_TRUE(hasColor(8, 28, 15, 1));
        // Column 40 is the field's last cell, 28 + 12. It holds filler for these short names and
        // so has the filler's colour, not the name's.
        EXPECT_TRUE(hasColor(8, 40, 14, 1));
    }
    Lines sendLines, titleLines;
    const Lines lines = scriptLines();
    ASSERT_EQ(lines.size(), 3u * 2u * 6u);
    for (std::size_t i = 0; i < lines.size(); i += 6) {
        // In each block of six lines the send line is at offset 1 and the title at offset 3.
        sendLines.push_back(lines[i + 1]);
        titleLines.push_back(lines[i + 3]);
    }
    EXPECT_EQ(sendLines, (Lines{"S SOFT @ ALLE", "S SOFT @ ALLE", "S IN\x0b @ ALLE",
                                "S IN\x0b @ ALLE", "S Q0ABC @ ALLE", "S Q0ABC @ ALLE"}));
    // Index 4 is the third recipient's first part: two recipients with two parts each come before
    // it. The part numbers start again at 01 for each recipient.
    EXPECT_EQ(titleLines[4], "PROG.P01/ 2");
    EXPECT_EQ(titleLines[5], "PROG.P02/ 2");
}

TEST_F(ScriptTest, SingleRecipientKeepsTheTypedOneAndLeavesTheFormAlone) {
    // The recipient count is still 1 from SetUp, so this entry is a leftover that must not reach
    // the send line.
    state.recipients.entries[1] = "FROMLIST";
    state.details = {"TYPED", "", "C:\\A.TXT", "Neu", "T", "", 1};
    const Screen before = consoleScreen();
    writeSendBlocks(state, state.details.recipient);
    EXPECT_EQ(scriptLines()[1], "S TYPED");
    // The cells are counted from 0, so index 7 is row 8, where showRecipient writes. Writing
    // blocks alone must not draw there.
    EXPECT_EQ(consoleScreen().cells[7], before.cells[7]);
}

TEST_F(ScriptTest, ClosingTwiceAndWithoutAScriptIsHarmless) {
    // A state whose script was never opened. TearDown also closes the fixture's script once more
    // after the two calls below, so every test that reads its script relies on this too.
    RunState fresh;
    EXPECT_NO_THROW(closeScript(fresh));
    closeScript(state);
    EXPECT_NO_THROW(closeScript(state));
}

} // namespace
