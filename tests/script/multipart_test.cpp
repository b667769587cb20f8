// SPDX-License-Identifier: GPL-3.0-or-later
#include "check/reader.h"
#include "fixture.h"
#include "platform/error.h"

using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;
using namespace velmor::console;
using namespace velmor::script;
using namespace velmor::check;

namespace {

using Lines = std::vector<std::string>;

TEST(PartTexts, PartNumbersAreHexWithALeadingZeroBelow16) {
    // Two digits are the least, not the most: 256 needs three, and 2 to the power of 32 needs
    // nine, which shows that the number isn't cut to 32 bits.
    const std::pair<long long, const char*> cases[] = {
        {1, "01"},   {9, "09"},    {10, "0A"},
        {15, "0F"},  {16, "10"},   {31, "1F"},
        {255, "FF"}, {256, "100"}, {4294967296LL, "100000000"}};
    for (const auto& [n, text] : cases)
        EXPECT_EQ(partNumberText(n), text) << n;
}

TEST(PartTexts, CountsPrintAsSinglePrecisionNumbers) {
    // Seven significant digits are kept. 1234567 still prints plainly, while 12345678 is rounded
    // to 1.234568 and gets an exponent. The leading blank is part of the text and is what stands
    // after the slash in titles such as "TOOL.B01/ 2".
    const std::pair<double, const char*> cases[] = {{3, " 3"},
                                                    {12, " 12"},
                                                    {2.5, " 2.5"},
                                                    {1234567, " 1234567"},
                                                    {12345678, " 1.234568E+07"},
                                                    {10000000, " 1E+07"},
                                                    {100.25, " 100.25"}};
    for (const auto& [count, text] : cases)
        EXPECT_EQ(countText(count), text) << count;
}

TEST(PartTexts, PartPathReplacesTheExtension) {
    EXPECT_EQ(partPath("C:\\SP\\PROG.P01", 'P', 1), "C:\\SP\\PROG.P01");
    EXPECT_EQ(partPath("C:\\SP\\PROG.P01", 'P', 10), "C:\\SP\\PROG.P0A");
    // 300 is 12C in hex, so the new extension is longer than the one it replaces.
    EXPECT_EQ(partPath("C:\\BIN\\TOOL.B01", 'B', 300), "C:\\BIN\\TOOL.B12C");
}

TEST_F(ScriptTest, BinaryPartsFromTheTypedCount) {
    // With kind "B" the typed text "2" sets the number of parts. The last field starts at 1 and
    // must hold the 2 afterwards.
    state.details = {"SOFT", "ALLE", "C:\\SP\\BIN\\TOOL.B01", "TOOL", "B", "2", 1};
    writePass(state.details.recipient);
    EXPECT_EQ(scriptLines(),
              (Lines{"!!1COL3", "S SOFT @ ALLE", "!!1COL4", "TOOL.B01/ 2", "!!1COL2",
                     "!!SC:\\SP\\BIN\\TOOL.B01", "!!1COL3", "S SOFT @ ALLE", "!!1COL4",
                     "TOOL.B02/ 2", "!!1COL2", "!!SC:\\SP\\BIN\\TOOL.B02"}));
    EXPECT_EQ(state.details.partCount, 2);
    // The callback gets the first block of a pass, not one call a part: two parts were written and
    // one title was told.
    EXPECT_EQ(told, (Lines{"TOOL.B01/ 2 B"}));
}

// A series' send line as the plain block's: " @ " only before a route that holds more than blanks.
TEST_F(ScriptTest, SeriesSendLineHasAnAtOnlyBeforeARoute) {
    const std::pair<const char*, const char*> cases[] = {
        {"ALLE", "S SOFT @ ALLE"}, {"", "S SOFT"}, {"   ", "S SOFT"}, {" DL", "S SOFT @  DL"}};
    for (const auto& [atBbs, sendLine] : cases) {
        SCOPED_TRACE(std::string("atBbs '") + atBbs + "'");
        // Reading the lines closed the script in the case before, so each case has to open it
        // anew, which also drops the old contents.
        openScript(state);
        state.details = {"SOFT", atBbs, "C:\\TOOL.B01", "TOOL", "B", "1", 1};
        writeSendBlocks(state, state.details.recipient);
        EXPECT_EQ(scriptLines()[1], sendLine);
    }
}

TEST_F(ScriptTest, FractionalCountWritesTheWholePartsAndShowsTheFraction) {
    state.details = {"SOFT", "", "C:\\TOOL.B01", "TOOL", "B", " 2.5", 1};
    // Two whole parts make 2 x 6 = 12 lines. The titles are the fourth line of each block, at
    // index 3 and 9, and both show the count as 2.5.
    writeSendBlocks(state, state.details.recipient);
    const Lines lines = scriptLines();
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[1], "S SOFT");
    EXPECT_EQ(lines[3], "TOOL.B01/ 2.5");
    EXPECT_EQ(lines[9], "TOOL.B02/ 2.5");
}

TEST_F(ScriptTest, CountBelowOneWritesNothingAndLeavesTheForm) {
    // Text that is no number counts as 0. The pairs hold the typed text and the count that must be
    // stored although nothing is written.
    const std::pair<const char*, double> cases[] = {
        {"", 0}, {"abc", 0}, {"0", 0}, {"-1", -1}, {"0.9", 0.9}};
    for (const auto& [text, stored] : cases) {
        SCOPED_TRACE(std::string("count '") + text + "'");
        openScript(state);
        state.details = {"SOFT", "ALLE", "C:\\TOOL.B01", "TOOL", "B", text, 1};
        // A copy of the whole screen, taken before the call, so that a change to any cell would
        // show.
        const Screen before = consoleScreen();
        writeSendBlocks(state, state.details.recipient);
        EXPECT_EQ(scriptBytes(), "");
        // Both sides are narrowed to float, as 0.9 has no exact binary form and differs between
        // float and double.
        EXPECT_FLOAT_EQ(static_cast<float>(state.details.partCount), static_cast<float>(stored));
        EXPECT_EQ(consoleScreen(), before);
    }
    openScript(state);
    // Kind "T" takes its count from the last field, here 0, and not from the typed text, so this
    // is a case of its own.
    state.details = {"SOFT", "ALLE", "C:\\PROG.P01", "PROG", "T", "", 0};
    writeSendBlocks(state, state.details.recipient);
    EXPECT_EQ(scriptBytes(), "");
}

TEST_F(ScriptTest, SixteenPartsNumberTheirFilesInHex) {
    state.details = {"SOFT", "ALLE", "C:\\7P\\PROG.P01", "PROG", "T", "", 16};
    writePass(state.details.recipient);
    const Lines lines = scriptLines();
    ASSERT_EQ(lines.size(), 16u * 6u);
    // Block n starts at line (n - 1) x 6. Part 10 is thus at 9 x 6 with the number 0A, and part 16
    // at 15 x 6 with the number 10. The title names the total in decimal, the file its part in
    // hex.
    EXPECT_EQ(lines[9 * 6 + 3], "PROG.P0A/ 16");
    EXPECT_EQ(lines[9 * 6 + 5], "!!!C:\\7P\\PROG.P0A \\Z\\r");
    EXPECT_EQ(lines[15 * 6 + 3], "PROG.P10/ 16");
    EXPECT_EQ(lines[15 * 6 + 5], "!!!C:\\7P\\PROG.P10 \\Z\\r");
    EXPECT_EQ(told, (Lines{"PROG.P01/ 16 T"}));
}

// Past the two- and three-digit part numbers (256, 4096) and past the first buffer flush, every
// block is the six lines built the plain way.
TEST_F(ScriptTest, LongSeriesBlocksAreWholeAcrossNumberLengthsAndFlushes) {
    state.details = {"SOFT", "ALLE", "C:\\BIN\\TOOL.B01", "TOOL", "B", "30000", 1};
    // The recipient handed over differs from the one in the details: the send lines must follow
    // the argument.
    writeSendBlocks(state, "Q0XYZ");
    std::string expected;
    for (long long n = 1; n <= 30000; ++n)
        expected += "!!1COL3\r\nS Q0XYZ @ ALLE\r\n!!1COL4\r\nTOOL.B" + partNumberText(n) +
                    "/ 30000\r\n!!1COL2\r\n!!SC:\\BIN\\TOOL.B" + partNumberText(n) + "\r\n";
    // Guards the test itself: a shorter script might fit into the buffer and never reach a flush.
    ASSERT_GT(expected.size(), 2u * 1024 * 1024);
    // Compared as a bool, since EXPECT_EQ would print both texts of over two megabytes on a
    // failure.
    EXPECT_TRUE(scriptBytes() == expected) << "the series differs from the plain build";
    EXPECT_EQ(state.summary.blocks, 30000);
}

TEST_F(ScriptTest, SingleSevenPlusFileIsOneTextBlock) {
    state.details = {"SOFT", "", "C:\\7P\\LOGO.7PL", "LOGO", "T", "", 1};
    writePass(state.details.recipient);
    // The title line is the file's name and not the "LOGO" from the details, and a single file
    // gets no "/ 1" after it.
    EXPECT_EQ(scriptLines(), (Lines{"!!1COL3", "S SOFT", "!!1COL4", "LOGO.7PL", "!!1COL2",
                                    "!!!C:\\7P\\LOGO.7PL \\Z\\r"}));
    EXPECT_EQ(told, (Lines{"LOGO.7PL T"}));
}

} // namespace

namespace {

// A block record with its texts of its own.
std::string recordText(const SendBlock& b) {
    // The block's number is part of the text, so blocks in the wrong order or numbered anew in a
    // later pass differ too. Copying into a string lets the record be kept after the callback has
    // returned.
    return std::to_string(b.number) + "|" + std::string(b.sendLine) + "|" +
           std::string(b.recipient) + "|" + std::string(b.route) + "|" + std::string(b.title) +
           "|" + std::string(b.path) + "|" + (b.asText ? "T" : "B");
}

} // namespace

// What the writer hands on of the blocks it wrote is what the reader makes of the script's bytes,
// block for block, for every kind of pass and one upload to several recipients.
TEST_F(ScriptTest, WrittenBlocksAreTheRecordsTheReaderReads) {
    struct Case {
        UploadDetails details;
        std::vector<std::string> recipients;
    };
    // The details leave the recipient empty because each pass names its own. "Q0@X" and "DL @ EU"
    // hold an "@" themselves, so the reader has to split the send line at the right one. Count
    // "2.5" gives two blocks, and "0" gives none, where both lists must be empty.
    const Case cases[] = {
        {{"", "ALLE", "C:\\UP\\NEWS.TXT", "Neu", "T", "", 1}, {"INFO"}},
        {{"", " ", "C:\\UP\\PROG.EXE", "", "B", "", 1}, {"Q0@X", "DL1AA"}},
        {{"", "DL @ EU", "C:\\7P\\LOGO.7PL", "LOGO", "T", "", 1}, {"SOFT"}},
        {{"", "ALLE", "C:\\7P\\PROG.P01", "PROG", "T", "", 17}, {"SOFT", "INFO"}},
        {{"", "", "C:\\BIN\\TOOL.B01", "TOOL", "B", "2.5", 1}, {"SOFT"}},
        {{"", "", "C:\\BIN\\TOOL.B01", "TOOL", "B", "0", 1}, {"SOFT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.details.filePath);
        openScript(state);
        state.details = c.details;
        std::vector<WrittenPass> passes;
        for (const std::string& recipient : c.recipients)
            passes.push_back(writeSendBlocks(state, recipient));
        // Closed before reading, so that everything written is in the file and not partly in a
        // buffer.
        closeScript(state);
        std::vector<std::string> written, read;
        long long number = 0;
        for (WrittenPass& pass : passes) {
            // The number of blocks in the passes before goes in, so numbering runs on through the
            // script: with 17 parts and two recipients the second pass continues after 17 and the
            // sum ends at 34.
            forEachWrittenBlock(pass, number,
                                [&](const SendBlock& b) { written.push_back(recordText(b)); });
            number += pass.blocks;
        }
        ScriptShape shape;
        readScriptBlocks(tmp.path + "/VELMOR.DO", true, 0, {}, true, state.mailbox, shape,
                         [&](const SendBlock& b) {
                             read.push_back(recordText(b));
                             return true;
                         });
        EXPECT_EQ(written, read);
        // Ties the lists to the counts the passes returned. Two lists that lack the same blocks
        // would still be equal above.
        EXPECT_EQ(static_cast<long long>(written.size()), number);
    }
}
