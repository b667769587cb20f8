// SPDX-License-Identifier: GPL-3.0-or-later
// The figures of the exit screen's summary: airtime, numbers, cut paths, looked-up files.
#include <gtest/gtest.h>

#include "platform/paths.h"
#include "script/script.h"
#include "script/summary.h"
#include "support/tempdir.h"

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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(onAirBytes(c.bytes), c.onAir);
        EXPECT_DOUBLE_EQ(airSeconds(c.onAir, 1200), c.slow);
        EXPECT_DOUBLE_EQ(airSeconds(c.onAir, 9600), c.fast);
        EXPECT_EQ(airtimeText(airSeconds(c.onAir, 1200)), c.slowText);
        EXPECT_EQ(airtimeText(airSeconds(c.onAir, 9600)), c.fastText);
    }
}

TEST(Airtime, SecondsThenMinutesThenHoursAndMinutes) {
    const std::pair<double, const char*> cases[] = {
        {0.05, "0,05 s"},      {9.99, "9,9 s"},       {10, "10 s"},
        {59.99, "59 s"},       {60, "1 min"},         {3599, "59 min"},
        {35999, "599 min"},    {36000, "10 h 0 min"}, {36059, "10 h 0 min"},
        {36060, "10 h 1 min"}, {90061, "25 h 1 min"}, {3.6e9, "1.000.000 h 0 min"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(airtimeText(seconds), text) << seconds;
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

TEST(SummaryTexts, LongTextsAreCutInTheMiddle) {
    const std::pair<std::size_t, const char*> cases[] = {
        {10, "ABCDEFGHIJ"}, {9, "ABC...HIJ"}, {8, "ABC...IJ"}, {7, "AB...IJ"}, {3, "ABC"}};
    for (const auto& [width, text] : cases)
        EXPECT_EQ(cutInTheMiddle("ABCDEFGHIJ", width), text) << width;
}

// Every line stays within columns 5-80, whatever the paths and figures hold.
TEST(SummaryTexts, EveryLineFitsTheRow) {
    RunState state;
    state.scriptPath = "C:\\" + std::string(200, 'S') + "\\VELMOR.DO";
    const std::string longPath = "C:\\" + std::string(300, 'D') + "\\FILE.TXT";
    state.summary.uploads = {{longPath, FileKind::textFile, 1, 100},
                             {longPath + "X", FileKind::binaryParts, 0, 3}};
    state.summary.blocks = 4'000'000'000'000LL;
    for (int i = 0; i < 100; ++i)
        state.summary.recipients.insert("R" + std::to_string(i));
    FileFigures files;
    files.bytes = ~0ull / 16;
    files.airBytes = ~0ull / 8;
    files.missingBlocks = 4'000'000'000'000LL;
    files.firstMissing = longPath;
    const auto lines = summaryLines(state, files);
    for (const std::string& line : lines)
        EXPECT_LE(line.size(), summaryWidth) << line;
    for (const int cut : {0, 2, 3})
        EXPECT_NE(lines[cut].find("..."), std::string::npos) << lines[cut];
    // Exabytes leave room for the bytes alone.
    EXPECT_EQ(lines[1], "Zu senden: 1.152.921.504.606.846.975 Bytes");
}

// Each file once, a missing one in every pass, parts past 255 never looked at.
TEST(LookUpFiles, SizesOncePerBlockAndMissingPartsInScriptOrder) {
    TempDir drive;
    DriveMap map;
    std::string bad;
    ASSERT_TRUE(parseDriveMap("C=" + drive.path, map, bad)) << bad;
    setDriveMap(map);
    drive.write("UP/A.TXT", std::string(1000, 'a'));
    drive.write("UP/PROG.P01", std::string(300, 'p'));
    drive.write("UP/PROG.P03", std::string(5, 'p'));
    drive.makeDir("UP/DIR.TXT");
    for (int n = 1; n <= 255; ++n)
        drive.write("UP/BIG" + partPath(".B01", 'B', n), "b");
    drive.write("UP/BIG.B100", "not a DOS name");

    RunSummary summary;
    summary.uploads = {
        {"C:\\UP\\A.TXT", FileKind::textFile, 1, 2},          // 2 x 1000
        {"C:\\UP\\PROG.P01", FileKind::sevenPlusParts, 3, 1}, // 300, missing .P02, 5
        {"C:\\UP\\DIR.TXT", FileKind::textFile, 1, 1},        // a directory: missing
        {"Q:\\A.TXT", FileKind::textFile, 1, 1},              // unknown drive: missing
        {"C:\\UP\\BIG.B01", FileKind::binaryParts, 300, 2},   // 255 x 1 twice, 45 x 2 missing
        {"C:\\UP\\A.TXT", FileKind::textFile, 1, 1},          // 1000 again, no second look
    };
    const FileFigures f = lookUpFiles(summary);
    EXPECT_EQ(f.bytes, 2000u + 300 + 5 + 510 + 1000);
    EXPECT_EQ(f.airBytes, 2 * 1080u + (300 + 40) + (5 + 20) + 510 * 21 + 1080);
    EXPECT_EQ(f.missingBlocks, 1 + 1 + 1 + 45 * 2);
    EXPECT_EQ(f.firstMissing, "C:\\UP\\PROG.P02");
    setDriveMap(DriveMap{});
}

} // namespace
