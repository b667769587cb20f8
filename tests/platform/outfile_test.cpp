// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/outfile.h"
#include "platform/paths.h"
#include "raised.h"
#include "support/tempdir.h"

namespace {

struct OutFileTest : testing::Test {
    TempDir tmp;
    DriveMap saved = driveMap();

    void SetUp() override { useDrives("C=" + tmp.path); }
    void TearDown() override { setDriveMap(saved); }

    void useDrives(const std::string& text) {
        DriveMap map;
        std::string bad;
        ASSERT_TRUE(parseDriveMap(text, map, bad));
        setDriveMap(map);
    }
};

TEST_F(OutFileTest, LinesEndInCrLfAndNothingFollows) {
    tmp.write("sp/velmor.do", std::string(200, '#')); // an older, longer script
    OutputFile file;
    createOutputFile(file, "C:\\SP\\VELMOR.DO");
    ASSERT_TRUE(isOutputOpen(file));
    for (const char* line : {"S DL1ABC @ DB0XYZ", "", "titel \x81\x84"})
        writeOutputLine(file, line);
    closeOutputFile(file);
    EXPECT_FALSE(isOutputOpen(file));
    EXPECT_EQ(tmp.read("sp/velmor.do"), "S DL1ABC @ DB0XYZ\r\n\r\ntitel \x81\x84\r\n");
    closeOutputFile(file); // closing twice does nothing
}

TEST_F(OutFileTest, ManyLinesKeepTheirOrder) {
    OutputFile file;
    createOutputFile(file, "C:\\BIG.DO");
    std::string expected;
    for (int i = 0; i < 150000; ++i) {
        std::string line = "line " + std::to_string(i);
        writeOutputLine(file, line);
        expected += line + "\r\n";
    }
    EXPECT_GT(file.written, 0u); // the buffer went out before the close
    closeOutputFile(file);
    EXPECT_EQ(tmp.read("BIG.DO"), expected);
}

TEST_F(OutFileTest, ModeIsReadWriteLessTheUmask) {
    mode_t old = umask(027);
    OutputFile file;
    createOutputFile(file, "C:\\MODE.DO");
    closeOutputFile(file);
    umask(old);
    struct stat st;
    ASSERT_EQ(stat((tmp.path + "/MODE.DO").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(OutFileTest, FullDeviceFailsAndClosesTheFile) {
    useDrives("");
    OutputFile file;
    createOutputFile(file, "\\DEV\\FULL");
    writeOutputLine(file, "short");
    EXPECT_EQ(raisedCode([&] { closeOutputFile(file); }), 61);
    EXPECT_FALSE(isOutputOpen(file));

    createOutputFile(file, "\\DEV\\FULL");
    int code = raisedCode([&] {
        for (int i = 0; i < 100000; ++i)
            writeOutputLine(file, "a line that does not fit");
    });
    EXPECT_EQ(code, 61); // at the first flush, long before the close
    EXPECT_FALSE(isOutputOpen(file));
    EXPECT_TRUE(file.buffer.empty());
    EXPECT_EQ(raisedCode([&] { closeOutputFile(file); }), 0);
}

TEST_F(OutFileTest, ShortWriteLeavesOnlyCompleteLines) {
    // A file size limit makes the kernel stop a write in the middle of a line.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit limited = old;
    limited.rlim_cur = 100000;
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    OutputFile file;
    createOutputFile(file, "C:\\LIMIT.DO");
    int code = raisedCode([&] {
        for (int i = 0; i < 20000; ++i)
            writeOutputLine(file, "0123456789");
        closeOutputFile(file);
    });
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(code, 61);
    EXPECT_FALSE(isOutputOpen(file));
    std::string content = tmp.read("LIMIT.DO");
    EXPECT_EQ(content.size(), 99996u); // 8,333 whole lines of 12 bytes
    EXPECT_EQ(content.size(), file.written);
    EXPECT_EQ(content.substr(content.size() - 12), "0123456789\r\n");
}

TEST_F(OutFileTest, CreateErrors) {
    tmp.makeDir("sp");
    // Nobody reads this FIFO: refused (ENXIO) instead of waiting for a reader for ever.
    ASSERT_EQ(mkfifo((tmp.path + "/sp/fifo.do").c_str(), 0600), 0);
    struct Case {
        const char* dos;
        int code;
    };
    const Case cases[] = {
        {"C:\\NODIR\\VELMOR.DO", 76}, {"C:\\SP", 75}, // a directory
        {"E:\\VELMOR.DO", 68},        {"C:\\SP\\VELMOR?.DO", 64},
        {"C:\\SP\\FIFO.DO", 68},
    };
    for (const Case& c : cases) {
        OutputFile file;
        EXPECT_EQ(raisedCode([&] { createOutputFile(file, c.dos); }), c.code) << c.dos;
        EXPECT_FALSE(isOutputOpen(file));
    }
}

// Under DOS these names are devices wherever they stand: SP would write to the printer or the
// port instead of reading a script. Nothing of that name is created.
TEST_F(OutFileTest, DeviceNamesAreRefused) {
    tmp.makeDir("sp");
    struct Case {
        const char* dos;
        int code;
    };
    const Case cases[] = {
        {"C:\\SP\\CON", 64},    {"C:\\SP\\con.do", 64},    {"C:\\SP\\NUL.TXT", 64},
        {"C:\\SP\\PRN  ", 64},  {"C:\\SP\\AUX", 64},       {"C:\\SP\\COM1", 64},
        {"C:\\SP\\com9.x", 64}, {"C:\\SP\\LPT1", 64},      {"C:\\SP\\Lpt9.Do", 64},
        {"C:NUL", 64},          {"C:/SP/CON", 64},         {"C:\\SP\\COM0", 0},
        {"C:\\SP\\COM10", 0},   {"C:\\SP\\CONSOLE.DO", 0}, {"C:\\SP\\NULL", 0},
        {"C:\\SP\\XCON", 0},    {"C:\\SP\\LPT", 0},        {"C:\\CON\\VELMOR.DO", 76},
    };
    for (const Case& c : cases) {
        OutputFile file;
        EXPECT_EQ(raisedCode([&] { createOutputFile(file, c.dos); }), c.code) << c.dos;
        EXPECT_EQ(isOutputOpen(file), c.code == 0) << c.dos;
        closeOutputFile(file);
    }
    std::vector<std::string> created;
    for (const auto& entry : std::filesystem::directory_iterator(tmp.path + "/sp"))
        created.push_back(entry.path().filename().string());
    std::sort(created.begin(), created.end());
    EXPECT_EQ(created,
              (std::vector<std::string>{"COM0", "COM10", "CONSOLE.DO", "LPT", "NULL", "XCON"}));
    EXPECT_FALSE(std::filesystem::exists(tmp.path + "/NUL"));
}

TEST_F(OutFileTest, ReadOnlyDirectoryRefusesTheScript) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    std::string dir = tmp.makeDir("ro");
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    OutputFile file;
    EXPECT_EQ(raisedCode([&] { createOutputFile(file, "C:\\RO\\VELMOR.DO"); }), 75);
}

} // namespace
