// SPDX-License-Identifier: GPL-3.0-or-later
// The run summary on rows 13-16 of the exit screen, after whole headless runs against real files.
// Airtime figures: on air = bytes + 20 for every started frame of 256 bytes, 8 bits a byte, at
// 1200 and 9600 baud, rounded down.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "golden.h"
#include "headless_run.h"
#include "sp_drive.h"

namespace {

using SummaryRun = SpDriveTest;

const char* const mailboxLine = "Q0MB;COL2;COL3;COL4;COL5;COL6\r\n";

void expectSummary(const HeadlessRun& run, const std::array<std::string, 4>& rows, int status = 0) {
    EXPECT_EQ(run.status, status) << "0: the check found nothing; 3: it did";
    for (int i = 0; i < 4; ++i) {
        const int row = 13 + i;
        SCOPED_TRACE(row);
        ASSERT_LE(rows[i].size(), 76u);
        EXPECT_EQ(rowText(run.screen, row),
                  "    " + rows[i] + std::string(76 - rows[i].size(), ' '));
        EXPECT_EQ(cellAt(run.screen, row, 5).fg, 1);
        EXPECT_EQ(cellAt(run.screen, row, 5).bg, 7);
    }
    EXPECT_EQ(run.screen.row, 24) << "the cursor below the last line";
}

// A 7PLUS part of `size` bytes whose header line says part `n` of 3. No decoder would read it: the
// check finds that too, before the sizes.
std::string sevenPlusPart(int n, std::size_t size) {
    std::string part =
        " go_7+. 00" + std::to_string(n) + " of 003 PROG.ZIP     0020000 0180 006 (7PLUS v2.2)\r\n";
    part.resize(size, 'x');
    return part;
}

// 100,000 + 100,000 + 56,000 bytes: 391 + 391 + 219 frames, 276,020 bytes on air.
void writeSeries(TempDir& tmp, const std::string& dir) {
    tmp.write(dir + "/prog.p01", sevenPlusPart(1, 100'000));
    tmp.write(dir + "/PROG.P02", sevenPlusPart(2, 100'000));
    tmp.write(dir + "/PROG.P03", sevenPlusPart(3, 56'000));
}

// A text of `size` bytes (not 1 above a multiple of 60) in lines of at most 58 characters, each
// with CR LF: LinBPQ stores it with as many bytes.
std::string textOfLines(std::size_t size) {
    std::string text;
    while (text.size() + 60 <= size)
        text += std::string(58, 't') + "\r\n";
    if (text.size() < size) text += std::string(size - text.size() - 2, 't') + "\r\n";
    return text;
}

const std::string allThere = "Alle Dateien vorhanden, lesbar und sendefertig.";
const std::string complete = "Kein Upload \x81"
                             "bersprungen: die Befehlsdatei enth\x84lt alle Uploads.";

// Every file there and fit to send: nothing found, exit status 0.
TEST_F(SummaryRun, NothingFound) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    tmp.write("SP/TEXT/NEWS.TXT", textOfLines(12'000));
    const HeadlessRun run = runHeadless(answers(
        {"Q0MB", "Q0ABC", "C:\\SP\\TEXT", "INFO", "ALLE", "NEWS.TXT", "Neues vom Treffen", "N"}));
    expectSummary(run,
                  {"C:\\SP\\Velmor.DO: 1 Sendeblock, 1 Upload, 1 Empf\x84nger",
                   "Zu senden: 12.000 Bytes, mindestens 1 min 26 s bei 1200 Bd, 10 s bei 9600 Bd",
                   allThere, complete});
}

// 312,448 bytes: 1,221 frames, 336,868 bytes, 2,694,944 bits: 2,245.8 s, 280.7 s.
TEST_F(SummaryRun, PlainWorkedExample) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    tmp.write("SP/TEXT/NEWS.TXT", textOfLines(312'448));
    const HeadlessRun run = runHeadless(answers(
        {"Q0MB", "Q0ABC", "C:\\SP\\TEXT", "INFO", "ALLE", "NEWS.TXT", "Neues vom Treffen", "N"}));
    EXPECT_EQ(script(), readGolden("script", "plain.do"));
    expectSummary(run,
                  {"C:\\SP\\Velmor.DO: 1 Sendeblock, 1 Upload, 1 Empf\x84nger",
                   "Zu senden: 312.448 Bytes, mind. 37 min bei 1200 Bd, 4 min 40 s bei 9600 Bd",
                   "1 Problem: C:\\SP\\TEXT\\NEWS.TXT: 312.448 Bytes, mit 7PLUS teilen (Block 1)",
                   "Sonst ist alles sendefertig."},
                  3);
}

// 256,000 bytes, 2,208,160 bits: 1,840.1 s, 230.0 s.
TEST_F(SummaryRun, SeriesWorkedExample) {
    tmp.write("SP/VELMOR.INI", "Q0MB;COL2;COL3;COL4;COL5\n");
    writeSeries(tmp, "SP/7PLUS");
    const HeadlessRun run = runHeadless(
        answers({"Q0MB", "q0abc/s", "C:\\SP\\7PLUS", "SOFTWARE", "ALLE", "PROG.P01", "N"}));
    EXPECT_EQ(script(), readGolden("script", "series.do"));
    expectSummary(
        run,
        {"C:\\SP\\Velmor.DO: 3 Sendebl\x94"
         "cke, 1 Upload, 1 Empf\x84nger",
         "Zu senden: 256.000 Bytes, mind. 30 min bei 1200 Bd, 3 min 50 s bei 9600 Bd",
         // Two parts above 99,000 bytes, SOFTWARE is 8 characters in three blocks, and each
         // part is one long line.
         "11 Probleme: C:\\SP\\7PLUS\\PROG.P01: 7+: zu gro\xE1 f\x81r einen 7PLUS-Teil",
         "C:\\...\\PROG.P02: 7+: zu gro\xE1 f\x81r einen 7PLUS-Teil; 9 weitere: velmor --check"},
        3);
}

// Three recipients x three parts, then A.TXT (1,000 bytes, 1,080 on air) to one of them again:
// 3 x 256,000 + 1,000 = 769,000 bytes; 3 x 276,020 + 1,080 = 829,140 bytes, 6,633,120 bits:
// 5,527.6 s, 690.95 s.
TEST_F(SummaryRun, ListOfThreeTimesASeriesOfThree) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    tmp.write("SP/LIST3.TXT", "Q0AAA\r\nQ0BBB\r\nQ0CCC\r\n");
    tmp.write("SP/A.TXT", textOfLines(1000));
    writeSeries(tmp, "SP");
    const HeadlessRun run =
        runHeadless(answers({"Q0MB", "", "", "$$C:\\SP\\LIST3.TXT", "", "PROG.P01", "J", "J",
                             "Q0BBB", "", "A.TXT", "Neu", "N"}));
    const std::string written = script();
    std::size_t blocks = 0;
    for (std::size_t at = 0; (at = written.find("\r\n!!1COL4\r\n", at)) != std::string::npos; ++at)
        ++blocks;
    EXPECT_EQ(blocks, 10u);
    expectSummary(
        run,
        {"C:\\SP\\Velmor.DO: 10 Sendebl\x94"
         "cke, 2 Uploads, 3 Empf\x84nger",
         "Zu senden: 769.000 Bytes, mindestens 92 min bei 1200 Bd, 11 min bei 9600 Bd",
         "8 Probleme: C:\\SP\\PROG.P01: 7+: zu gro\xE1 f\x81r einen 7PLUS-Teil",
         "C:\\SP\\PROG.P02: 7+: zu gro\xE1 f\x81r einen 7PLUS-Teil; 6 weitere: velmor --check"},
        3);
}

// NOPE.TXT is not there and of the series .P02 is missing: 156,000 bytes (p01 and p03),
// 168,200 on air, 1,345,600 bits: 1,121.3 s, 140.2 s.
TEST_F(SummaryRun, MissingPlainFileAndMissingSeriesPart) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    writeSeries(tmp, "SP");
    std::filesystem::remove(sp + "/PROG.P02");
    const HeadlessRun run = runHeadless(answers(
        {"Q0MB", "", "", "INFO", "", "NOPE.TXT", "Titel", "J", "J", "INFO", "", "PROG.P01", "N"}));
    // Missing or not, every block is written.
    EXPECT_NE(script().find("!!!C:\\SP\\NOPE.TXT \\Z\\r\r\n"), std::string::npos);
    EXPECT_NE(script().find("!!!C:\\SP\\PROG.P02 \\Z\\r\r\n"), std::string::npos);
    expectSummary(run,
                  {"C:\\SP\\Velmor.DO: 4 Sendebl\x94"
                   "cke, 2 Uploads, 1 Empf\x84nger",
                   "Zu senden: 156.000 Bytes, mind. 18 min bei 1200 Bd, 2 min 20 s bei 9600 Bd",
                   "7 Probleme: C:\\SP\\NOPE.TXT: fehlt (Block 1 S INFO)",
                   "C:\\SP\\PROG.P02: fehlt (Block 3 S INFO); 5 weitere: velmor --check"},
                  3);
}

// Row 13 counts the uploads as entered: one file entered twice under one title is two, though
// the script reads like one to a list of two.
TEST_F(SummaryRun, UploadsAsEntered) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    tmp.write("SP/A.TXT", "a\r\n");
    const HeadlessRun run = runHeadless(answers({"Q0MB", "", "", "INFO", "", "A.TXT", "Titel", "J",
                                                 "J", "ALLE", "", "A.TXT", "Titel", "N"}));
    expectSummary(run, {"C:\\SP\\Velmor.DO: 2 Sendebl\x94"
                        "cke, 2 Uploads, 2 Empf\x84nger",
                        "Zu senden: 6 Bytes, mindestens 0,3 s bei 1200 Bd, 0,03 s bei 9600 Bd",
                        allThere, complete});
}

TEST_F(SummaryRun, BinaryUploadsWithoutPartsAreSkipped) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    tmp.write("SP/TOOL.B01", "t");
    tmp.write("SP/X.B01", "x");
    const HeadlessRun run = runHeadless(answers(
        {"Q0MB", "", "", "INFO", "", "TOOL.B01", "ab", "J", "J", "INFO", "", "X.B01", "0", "N"}));
    EXPECT_EQ(script(), "Q0MB\r\nCOL2\r\n!!1COL6\r\nCOL5\r\n!!*D\r\n");
    expectSummary(run,
                  {"C:\\SP\\Velmor.DO: 0 Sendebl\x94"
                   "cke, 0 Uploads, 0 Empf\x84nger",
                   "Zu senden: 0 Bytes, mindestens 0 s bei 1200 Bd, 0 s bei 9600 Bd",
                   "2 Probleme: C:\\SP\\TOOL.B01: Upload ohne Teile \x81"
                   "bersprungen",
                   "C:\\SP\\X.B01: Upload ohne Teile \x81"
                   "bersprungen"},
                  3);
}

// Q: is not mapped: the block is written, the file counts as missing, nothing is raised.
TEST_F(SummaryRun, FileOnAnUnknownDrive) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    const HeadlessRun run =
        runHeadless(answers({"Q0MB", "", "", "INFO", "", "Q:\\A.TXT", "Titel", "N"}));
    EXPECT_NE(script().find("!!!Q:\\A.TXT \\Z\\r\r\n"), std::string::npos);
    expectSummary(run,
                  {"C:\\SP\\Velmor.DO: 1 Sendeblock, 1 Upload, 1 Empf\x84nger",
                   "Zu senden: 0 Bytes, mindestens 0 s bei 1200 Bd, 0 s bei 9600 Bd",
                   "1 Problem: Q:\\A.TXT: fehlt (Block 1 S INFO)", "Sonst ist alles sendefertig."},
                  3);
}

} // namespace
