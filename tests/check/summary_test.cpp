// SPDX-License-Identifier: GPL-3.0-or-later
// The figures of the exit screen's summary: airtime, numbers, cut paths, looked-up files.
#include <gtest/gtest.h>

#include <algorithm>

#include "check/check.h"
#include "check/summary.h"

using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;
using namespace velmor::check;

namespace {

// Worked out by hand: frames = bytes / 256 rounded up, on air = bytes + 20 a frame, 8 bits each.
//   0 bytes:         0 frames,        0 bytes on air,         0 bits: 0 s at both rates
//   1 byte:          1 frame,        21 bytes,              168 bits: 0.14 s, 0.0175 s
//   256 bytes:       1 frame,       276 bytes,            2,208 bits: 1.84 s, 0.23 s
//   257 bytes:       2 frames,      297 bytes,            2,376 bits: 1.98 s, 0.2475 s
//   1,000,000 bytes: 3,907 frames, 1,078,140 bytes,   8,625,120 bits: 7,187.6 s = 119.79 min,
//                                                                     898.45 s = 14.97 min
TEST(Airtime, AFileOnAirAtTheLeast) {
    struct Case {
        std::uint64_t bytes;  // the file's size
        std::uint64_t onAir;  // data and frame overhead
        double slow, fast;    // seconds at 1200 and 9600 baud
        const char* slowText; // rounded down, below ten seconds to a tenth (a hundredth)
        const char* fastText;
    };
    const Case cases[] = {
        {0, 0, 0, 0, "0 s", "0 s"},
        {1, 21, 0.14, 0.0175, "0,1 s", "0,01 s"},
        {256, 276, 1.84, 0.23, "1,8 s", "0,2 s"},
        {257, 297, 1.98, 0.2475, "1,9 s", "0,2 s"},
        {1'000'000, 1'078'140, 7187.6, 898.45, "119 min", "14 min"},
        {12'000, 12'940, 86.2666, 10.7833, "1 min 26 s", "10 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(onAirBytes(c.bytes), c.onAir);
        EXPECT_NEAR(airSeconds(c.onAir, 1200), c.slow, 1e-4);
        EXPECT_NEAR(airSeconds(c.onAir, 9600), c.fast, 1e-4);
        EXPECT_EQ(airtimeText(airSeconds(c.onAir, 1200)), c.slowText);
        EXPECT_EQ(airtimeText(airSeconds(c.onAir, 9600)), c.fastText);
    }
}

TEST(Airtime, SecondsThenMinutesThenHoursAndMinutes) {
    const std::pair<double, const char*> cases[] = {
        {0.05, "0,05 s"},      {9.99, "9,9 s"},        {10, "10 s"},
        {59.99, "59 s"},       {60, "1 min 0 s"},      {96.5, "1 min 36 s"},
        {599.9, "9 min 59 s"}, {600, "10 min"},        {3599, "59 min"},
        {35999, "599 min"},    {36000, "10 h 0 min"},  {36059, "10 h 0 min"},
        {36060, "10 h 1 min"}, {90061, "25 h 1 min"},  {359999, "99 h 59 min"},
        {360000, "100 h"},     {3.6e9, "1.000.000 h"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(airtimeText(seconds), text) << seconds;
}

// The measured throughput of a clean link: 117 bytes a second at 1200 Bd, 524 at 9600 Bd. That
// was a long transfer; a short message's frames cost more than its bytes, and the estimate is
// never below the least airtime.
TEST(Airtime, CleanLinkEstimate) {
    const std::uint64_t bytes = 11'232;
    EXPECT_DOUBLE_EQ(cleanLinkSeconds(bytes, onAirBytes(bytes), 1200), 96.0);
    EXPECT_EQ(airtimeText(cleanLinkSeconds(bytes, onAirBytes(bytes), 1200)), "1 min 36 s");
    EXPECT_EQ(airtimeText(cleanLinkSeconds(bytes, onAirBytes(bytes), 9600)), "21 s");
    for (const std::uint64_t small : {1u, 25u, 100u})
        for (const int baud : {1200, 9600})
            EXPECT_DOUBLE_EQ(cleanLinkSeconds(small, onAirBytes(small), baud),
                             std::max(airSeconds(onAirBytes(small), baud),
                                      static_cast<double>(small) / (baud == 1200 ? 117 : 524)))
                << small << " bytes at " << baud;
    // Three blocks of 25 bytes: three frames' overhead.
    EXPECT_EQ(airtimeText(cleanLinkSeconds(75, 3 * onAirBytes(25), 1200)), "0,9 s");
}

TEST(SummaryTexts, ThousandsAreSeparatedByDots) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1.000"},
        {312448, "312.448"},
        {18446744073709551615ull, "18.446.744.073.709.551.615"}};
    for (const auto& [n, text] : cases)
        EXPECT_EQ(germanNumber(n), text) << n;
}

// Whole folder names leave the middle of a path; the file name is cut only where it alone is too
// long.
TEST(SummaryTexts, PathsLoseWholeFolders) {
    const std::pair<std::size_t, const char*> cases[] = {
        {17, "C:\\SP\\UP\\TOOL.B01"}, {16, "C:\\...\\TOOL.B01"}, {15, "C:\\...\\TOOL.B01"},
        {14, "...\\TOOL.B01"},        {8, "TOOL.B01"},           {7, "TO...01"},
    };
    for (const auto& [width, text] : cases)
        EXPECT_EQ(cutPath("C:\\SP\\UP\\TOOL.B01", width), text) << width;
    EXPECT_EQ(cutPath("C:\\SP\\UPLOAD\\2027\\JANUAR\\TOOL.B01", 25),
              "C:\\SP\\UPLOAD\\...\\TOOL.B01");
    EXPECT_EQ(cutPath("C:\\SP\\UPLOAD\\2027\\JANUAR\\TOOL.B01", 18), "C:\\SP\\...\\TOOL.B01");
}

TEST(SummaryTexts, LongTextsAreCutInTheMiddle) {
    const std::pair<std::size_t, const char*> cases[] = {
        {10, "ABCDEFGHIJ"}, {9, "ABC...HIJ"}, {8, "ABC...IJ"}, {7, "AB...IJ"}, {3, "ABC"}};
    for (const auto& [width, text] : cases)
        EXPECT_EQ(cutInTheMiddle("ABCDEFGHIJ", width), text) << width;
}

Problem problemOf(ProblemKind kind, long long block, const std::string& path) {
    return Problem{kind, block, "S " + std::string(40, 'R') + " @ ALLE", path, 123'456'789, 0, "R"};
}

// Every line stays within columns 5-80, whatever the paths and figures hold.
TEST(SummaryTexts, EveryLineFitsTheRow) {
    const std::string scriptPath = "C:\\" + std::string(200, 'S') + "\\VELMOR.DO";
    const std::string longPath = "C:\\" + std::string(300, 'D') + "\\FILE.TXT";
    ScriptCheck check;
    check.blocks = 4'000'000;
    check.uploads = 4'000'000;
    check.recipients = 4'000'000;
    check.bytes = ~0ull / 16;
    check.airBytes = ~0ull / 8;
    for (const ProblemKind kind :
         {ProblemKind::exLine, ProblemKind::tooLarge, ProblemKind::longTitle}) {
        const int weight = problemWeight(kind);
        check.counts[weight] = 1'000'000;
        check.first[weight] = {problemOf(kind, 9'000'000, longPath),
                               problemOf(kind, 9'000'001, longPath)};
    }
    const std::string command = "velmor --check NNNNNNNN.NNN";
    // A script in folders below SP's names a command longer than the row.
    const std::string longCommand = "velmor --check '" + std::string(90, 'U') + "\\X.DO'";
    for (const std::string& c : {command, longCommand})
        for (const SummaryRows& rows :
             {summaryRows(scriptPath, check, c), checkUnderWayRows(scriptPath),
              checkStoppedRows(scriptPath, c), checkImpossibleRows(scriptPath, 75, c),
              checkImpossibleRows(scriptPath, 0, c)})
            for (const std::string& line : rows)
                EXPECT_LE(line.size(), summaryWidth) << line;
    // The command is whole or left out, never cut in its middle.
    for (const SummaryRows& rows :
         {summaryRows(scriptPath, check, longCommand), checkStoppedRows(scriptPath, longCommand),
          checkImpossibleRows(scriptPath, 0, longCommand)})
        for (const std::string& line : rows)
            EXPECT_EQ(line.find("velmor --check '"), std::string::npos) << line;
    const SummaryRows rows = summaryRows(scriptPath, check, command);
    for (const int cut : {0})
        EXPECT_NE(rows[cut].find("..."), std::string::npos) << rows[cut];
    EXPECT_EQ(rows[2],
              "3.000.000 Probleme: ...\\FILE.TXT: /EX in Zeile 123.456.789 (Block 9.000.000)");
    EXPECT_TRUE(rows[3].ends_with("; 2.999.998 weitere: " + command)) << rows[3];
    // Exabytes leave room for the bytes alone.
    EXPECT_EQ(rows[1], "Zu senden: 1.152.921.504.606.846.975 Bytes");
}

// Both rates stay on row 14 up to 10 GB, in the longer form as long as it fits.
TEST(SummaryTexts, AirtimeRowKeepsBothRates) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {13, "Zu senden: 13 Bytes, mindestens 0,2 s bei 1200 Bd, 0,02 s bei 9600 Bd"},
        {312'448, "Zu senden: 312.448 Bytes, mind. 37 min bei 1200 Bd, 4 min 40 s bei 9600 Bd"},
        {1'000'000, "Zu senden: 1.000.000 Bytes, mind. 119 min bei 1200 Bd, 14 min bei 9600 Bd"},
        {10'000'000'000,
         "Zu senden: 10.000.000.000 Bytes; 1200 Bd: ab 19.965 h, 9600 Bd: ab 2.495 h"},
    };
    for (const auto& [bytes, text] : cases) {
        ScriptCheck check;
        check.bytes = bytes;
        check.airBytes = onAirBytes(bytes);
        const std::string row = summaryRows("C:\\SP\\Velmor.DO", check, "velmor --check")[1];
        EXPECT_EQ(row, text);
        EXPECT_LE(row.size(), summaryWidth);
    }
}

TEST(SummaryTexts, RowsFifteenAndSixteen) {
    ScriptCheck check;
    const std::string script = "C:\\SP\\Velmor.DO";
    SummaryRows rows = summaryRows(script, check, "velmor --check");
    EXPECT_EQ(rows[2], "Alle Dateien vorhanden, lesbar und sendefertig.");
    EXPECT_EQ(rows[3], "Kein Upload \x81"
                       "bersprungen: die Befehlsdatei enth\x84lt alle Uploads.");
    const Problem missing{ProblemKind::missing, 2, "S INFO @ ALLE", "C:\\UP\\NOPE.TXT", 0, 1, {}};
    const Problem title{ProblemKind::emptyTitle, 3, "S INFO", "C:\\UP\\A.TXT", 0, 0, {}};
    const int titles = problemWeight(ProblemKind::emptyTitle);
    check.counts[1] = 1;
    check.first[1] = {missing};
    rows = summaryRows(script, check, "velmor --check");
    EXPECT_EQ(rows[2], "1 Problem: C:\\UP\\NOPE.TXT: fehlt (Block 2 S INFO @ ALLE)");
    EXPECT_EQ(rows[3], "Sonst ist alles sendefertig.");
    check.counts[titles] = 3;
    check.first[titles] = {title, title};
    rows = summaryRows(script, check, "velmor --check X.DO");
    EXPECT_EQ(rows[2], "4 Probleme: C:\\UP\\NOPE.TXT: fehlt (Block 2 S INFO @ ALLE)");
    EXPECT_EQ(rows[3],
              "Block 3 (S INFO) C:\\UP\\A.TXT: ohne Titel; 2 weitere: velmor --check X.DO");
}

} // namespace
