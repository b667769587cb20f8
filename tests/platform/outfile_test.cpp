// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

TEST_F(OutFileTest, CuttingBackTakesLinesOnDiskAndInTheBuffer) {
    tmp.makeDir("sp");
    OutputFile file;
    createOutputFile(file, "C:\\SP\\VELMOR.DO");
    writeOutputLine(file, "head");
    const std::uint64_t upload = outputSize(file);
    writeOutputLine(file, "first try");
    cutOutputFile(file, upload); // still buffered
    writeOutputLine(file, std::string(outputFlushSize, 'x'));
    ASSERT_GT(file.written, upload);
    cutOutputFile(file, upload); // already on disk
    EXPECT_FALSE(isWrittenInPlace(file));
    writeOutputLine(file, "mended");
    closeOutputFile(file);
    EXPECT_EQ(tmp.read("sp/VELMOR.DO"), "head\r\nmended\r\n");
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
    EXPECT_FALSE(std::filesystem::exists(tmp.path + "/LIMIT.DO"));
    std::string content = tmp.read("LIMIT.$$$");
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

// The script goes to NAME.$$$ and takes the target's place only when closed: until then the
// target keeps what it held.
TEST_F(OutFileTest, TheTargetChangesOnlyWhenTheScriptIsComplete) {
    tmp.write("sp/Velmor.DO", "old\r\n");
    for (const bool complete : {false, true}) {
        SCOPED_TRACE(complete ? "closed" : "abandoned");
        OutputFile file;
        createOutputFile(file, "C:\\SP\\Velmor.DO");
        writeOutputLine(file, complete ? "new" : "half");
        EXPECT_EQ(tmp.read("sp/Velmor.DO"), "old\r\n");
        if (complete)
            closeOutputFile(file);
        else
            abandonOutputFile(file);
        EXPECT_FALSE(isOutputOpen(file));
        EXPECT_EQ(file.unfinished, !complete);
        EXPECT_EQ(tmp.read("sp/Velmor.DO"), complete ? "new\r\n" : "old\r\n");
        EXPECT_EQ(std::filesystem::exists(tmp.path + "/sp/Velmor.$$$"), !complete);
        if (!complete) {
            EXPECT_EQ(tmp.read("sp/Velmor.$$$"), "half\r\n");
        }
    }
}

// The names as DOS matches them: the rename lands on the target's own name, a stale side file
// in any case (a read-only one too) is replaced, and nothing is left of either but the target.
TEST_F(OutFileTest, TheScriptReplacesTheNamesThatAreThere) {
    struct Case {
        const char* existing; // on disk before, in sp/
        const char* stale;    // a side file of an earlier failed run, or nullptr
        const char* dos;      // as created
    };
    const Case cases[] = {
        {"velmor.do", nullptr, "C:\\SP\\Velmor.DO"},
        {"Velmor.DO", "Velmor.$$$", "C:\\SP\\Velmor.DO"},
        {"Velmor.DO", "VELMOR.$$$", "C:\\SP\\VELMOR.DO"},
        {nullptr, "box.$$$", "C:\\SP\\BOX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dos);
        std::filesystem::remove_all(tmp.path + "/sp");
        tmp.makeDir("sp");
        if (c.existing) tmp.write(std::string("sp/") + c.existing, "old\r\n");
        if (c.stale) {
            const std::string stale = tmp.write(std::string("sp/") + c.stale, "stale");
            ASSERT_EQ(chmod(stale.c_str(), 0444), 0);
        }
        OutputFile file;
        createOutputFile(file, c.dos);
        writeOutputLine(file, "new");
        closeOutputFile(file);
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(tmp.path + "/sp"))
            names.push_back(entry.path().filename().string());
        const std::string kept = c.existing ? c.existing : "BOX";
        EXPECT_EQ(names, std::vector<std::string>{kept});
        EXPECT_EQ(tmp.read("sp/" + kept), "new\r\n");
    }
}

// A link is followed: the file it points to is replaced in its own folder, the link stays.
TEST_F(OutFileTest, ALinkedScriptIsReplacedWhereItLies) {
    tmp.write("real/box.do", "old\r\n");
    tmp.makeDir("sp");
    std::filesystem::create_symlink("../real/box.do", tmp.path + "/sp/Velmor.DO");
    OutputFile file;
    createOutputFile(file, "C:\\SP\\Velmor.DO");
    writeOutputLine(file, "new");
    EXPECT_TRUE(std::filesystem::exists(tmp.path + "/real/box.$$$"));
    closeOutputFile(file);
    EXPECT_TRUE(std::filesystem::is_symlink(tmp.path + "/sp/Velmor.DO"));
    EXPECT_EQ(tmp.read("real/box.do"), "new\r\n");
    EXPECT_FALSE(std::filesystem::exists(tmp.path + "/real/box.$$$"));
    EXPECT_FALSE(std::filesystem::exists(tmp.path + "/sp/Velmor.$$$"));
}

// A FIFO is written in place: its reader gets the lines, and no side file is made.
TEST_F(OutFileTest, AFifoIsWrittenInPlace) {
    tmp.makeDir("sp");
    const std::string fifo = tmp.path + "/sp/pipe.do";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    OutputFile file;
    createOutputFile(file, "C:\\SP\\PIPE.DO");
    EXPECT_TRUE(isWrittenInPlace(file));
    writeOutputLine(file, "through");
    closeOutputFile(file);
    char bytes[32] = {};
    EXPECT_EQ(read(reader, bytes, sizeof bytes), 9);
    close(reader);
    EXPECT_EQ(std::string(bytes), "through\r\n");
    EXPECT_FALSE(std::filesystem::exists(tmp.path + "/sp/pipe.$$$"));
    EXPECT_FALSE(std::filesystem::exists(tmp.path + "/sp/PIPE.$$$"));
}

// A folder that takes no new file still lets a writable target be written in place; a target
// that is read-only is refused as before, and stays as it was. Permission bits do not stop root,
// so root runs it as nobody.
TEST_F(OutFileTest, AClosedFolderWritesAWritableTargetInPlace) {
    const std::string open = tmp.write("ro/VELMOR.DO", "old, longer\r\n");
    const std::string locked = tmp.write("ro/LOCKED.DO", "locked\r\n");
    const std::string dir = tmp.path + "/ro";
    ASSERT_EQ(chmod(open.c_str(), 0666), 0);
    ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
    ASSERT_EQ(chmod(tmp.path.c_str(), 0755), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
        OutputFile file;
        if (raisedCode([&] {
                createOutputFile(file, "C:\\RO\\VELMOR.DO");
                writeOutputLine(file, "new");
                closeOutputFile(file);
            }) != 0)
            _exit(101);
        _exit(raisedCode([&] { createOutputFile(file, "C:\\RO\\LOCKED.DO"); }) == 75 ? 0 : 102);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    chmod(dir.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "cannot become nobody to lose root's rights";
    EXPECT_NE(WEXITSTATUS(status), 101) << "the writable target was not written";
    EXPECT_NE(WEXITSTATUS(status), 102) << "the read-only target was not refused with 75";
    EXPECT_EQ(tmp.read("ro/VELMOR.DO"), "new\r\n");
    EXPECT_EQ(tmp.read("ro/LOCKED.DO"), "locked\r\n");
    EXPECT_FALSE(std::filesystem::exists(tmp.path + "/ro/VELMOR.$$$"));
}

} // namespace
