// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "platform/outfile.h"
#include "platform/paths.h"
#include "raised.h"
#include "support/as_nobody.h"
#include "support/tempdir.h"

using namespace velmor::core;
using namespace velmor::platform;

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
    std::string content = tmp.read("LIMIT.DO.$$$");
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

// Root writes into read-only folders: it runs this as nobody.
TEST_F(OutFileTest, ReadOnlyDirectoryRefusesTheScript) {
    std::string dir = tmp.makeDir("ro");
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    ASSERT_EQ(chmod(tmp.path.c_str(), 0755), 0);
    const int code = exitAsNobody([] {
        OutputFile file;
        return raisedCode([&] { createOutputFile(file, "C:\\RO\\VELMOR.DO"); });
    });
    if (code == cannotBecomeNobody) GTEST_SKIP() << "cannot become nobody to lose root's rights";
    EXPECT_EQ(code, 75);
    EXPECT_TRUE(std::filesystem::is_empty(dir));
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
        // The abandoned run's lines stay where they are, also past the next run.
        EXPECT_EQ(tmp.read("sp/Velmor.DO.$$$"), "half\r\n");
    }
}

// The names as DOS matches them: the rename lands on the target's own name, a dead run's side
// file in any case (a read-only one too) stays as it was, and nothing else is left beside.
TEST_F(OutFileTest, TheScriptReplacesTheNamesThatAreThere) {
    struct Case {
        const char* existing; // on disk before, in sp/
        const char* stale;    // a side file of an earlier failed run, or nullptr
        const char* dos;      // as created
    };
    const Case cases[] = {
        {"velmor.do", nullptr, "C:\\SP\\Velmor.DO"},
        {"Velmor.DO", "Velmor.DO.$$$", "C:\\SP\\Velmor.DO"},
        {"Velmor.DO", "VELMOR.DO.$$$", "C:\\SP\\VELMOR.DO"},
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
        std::vector<std::string> expected{kept};
        if (c.stale) expected.push_back(c.stale);
        std::sort(names.begin(), names.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
        EXPECT_EQ(tmp.read("sp/" + kept), "new\r\n");
        if (c.stale) {
            EXPECT_EQ(tmp.read(std::string("sp/") + c.stale), "stale");
        }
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
    EXPECT_TRUE(std::filesystem::exists(tmp.path + "/real/box.do.$$$"));
    closeOutputFile(file);
    EXPECT_TRUE(std::filesystem::is_symlink(tmp.path + "/sp/Velmor.DO"));
    EXPECT_EQ(tmp.read("real/box.do"), "new\r\n");
    EXPECT_FALSE(std::filesystem::exists(tmp.path + "/real/box.do.$$$"));
    EXPECT_FALSE(std::filesystem::exists(tmp.path + "/sp/Velmor.DO.$$$"));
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
    EXPECT_FALSE(std::filesystem::exists(tmp.path + "/sp/pipe.do.$$$"));
    EXPECT_FALSE(std::filesystem::exists(tmp.path + "/sp/PIPE.DO.$$$"));
}

// The script written whole first, then: 0, or the step at which the target was not as it should
// be (1 changed too early, 2 not the new script, 3 an error).
int writeAndCheck(const std::string& dos, const std::string& target, const std::string& before) {
    const auto read = [&] {
        FILE* f = std::fopen(target.c_str(), "rb");
        if (!f) return std::string("(none)");
        std::string text(4096, '\0');
        text.resize(std::fread(text.data(), 1, text.size(), f));
        std::fclose(f);
        return text;
    };
    OutputFile file;
    if (raisedCode([&] { createOutputFile(file, dos); }) != 0) return 3;
    writeOutputLine(file, "new");
    flushOutputFile(file);
    if (read() != before) return 1;
    if (raisedCode([&] { closeOutputFile(file); }) != 0) return 3;
    return read() == "new\r\n" ? 0 : 2;
}

struct FileIdentity {
    mode_t mode; // permission bits
    uid_t owner;
    gid_t group;
};
FileIdentity identityOf(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return {st.st_mode & 07777, st.st_uid, st.st_gid};
}

// Where a rename would not keep the target what it was, or cannot be done at all, the finished
// script is copied into it: the target is untouched until the script is complete, and keeps its
// inode, owner, group, mode and links. Permission bits do not stop root, so root runs the
// folders' cases as nobody.
TEST_F(OutFileTest, WhereARenameCannotBeTheScriptIsCopiedIntoTheTarget) {
    ASSERT_EQ(chmod(tmp.path.c_str(), 0755), 0);
    struct Case {
        const char* what;
        const char* folderMode; // "sticky", "closed" or "open"
        uid_t owner;            // of the target
        mode_t mode;            // of the target
        bool secondLink;        // another name for the target
        bool staleSide;         // a NAME.$$$ of root that nobody may remove
    };
    const Case cases[] = {
        {"a sticky folder with root's stale side file", "sticky", 65534, 0644, false, true},
        {"a sticky folder, a target of root open to all", "sticky", 0, 0666, false, false},
        {"a folder that takes no new file", "closed", 65534, 0640, false, false},
        {"a target of another owner", "open", 0, 0606, false, false},
        {"a target with a second link", "open", 65534, 0600, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(tmp.path + "/f");
        const std::string dir = tmp.makeDir("f");
        const std::string target = tmp.write("f/Velmor.DO", "old\r\n");
        if (c.secondLink) {
            ASSERT_EQ(link(target.c_str(), (dir + "/other.do").c_str()), 0);
        }
        if (c.staleSide) tmp.write("f/Velmor.DO.$$$", "stale");
        const bool asRoot = geteuid() == 0;
        if (asRoot) {
            ASSERT_EQ(chown(target.c_str(), c.owner, c.owner), 0);
        }
        ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
        const mode_t folder = std::string(c.folderMode) == "sticky"   ? 01777
                              : std::string(c.folderMode) == "closed" ? 0555
                                                                      : 0777;
        ASSERT_EQ(chmod(dir.c_str(), folder), 0);
        const FileIdentity before = identityOf(target);
        struct stat old {};
        stat(target.c_str(), &old);
        const int step =
            exitAsNobody([&] { return writeAndCheck("C:\\F\\Velmor.DO", target, "old\r\n"); });
        chmod(dir.c_str(), 0755);
        if (step == cannotBecomeNobody)
            GTEST_SKIP() << "cannot become nobody to lose root's rights";
        EXPECT_EQ(step, 0);
        EXPECT_EQ(tmp.read("f/Velmor.DO"), "new\r\n");
        const FileIdentity after = identityOf(target);
        EXPECT_EQ(after.mode, before.mode);
        EXPECT_EQ(after.owner, before.owner);
        EXPECT_EQ(after.group, before.group);
        struct stat now {};
        stat(target.c_str(), &now);
        EXPECT_EQ(now.st_ino, old.st_ino);
        if (c.secondLink) {
            EXPECT_EQ(tmp.read("f/other.do"), "new\r\n");
        }
        if (c.staleSide) {
            EXPECT_EQ(tmp.read("f/Velmor.DO.$$$"), "stale");
        } else {
            EXPECT_FALSE(std::filesystem::exists(dir + "/Velmor.DO.$$$"));
        }
    }
}

// A renamed script takes the mode and the group of the one it replaces, not 0666 less the umask.
TEST_F(OutFileTest, ARenamedScriptKeepsTheModeOfTheOneItReplaces) {
    const std::string target = tmp.write("sp/Velmor.DO", "old\r\n");
    ASSERT_EQ(chmod(target.c_str(), 0604), 0);
    const mode_t old = umask(022);
    EXPECT_EQ(writeAndCheck("C:\\SP\\Velmor.DO", target, "old\r\n"), 0);
    umask(old);
    EXPECT_EQ(identityOf(target).mode, 0604u);
}

// A link to a file not there yet: that file is made once the script is complete, beside it,
// and the link stays.
TEST_F(OutFileTest, ALinkToNoFileGetsItsFileOnlyWhenTheScriptIsComplete) {
    tmp.makeDir("real");
    tmp.makeDir("sp");
    std::filesystem::create_symlink("../real/new.do", tmp.path + "/sp/Velmor.DO");
    EXPECT_EQ(writeAndCheck("C:\\SP\\Velmor.DO", tmp.path + "/real/new.do", "(none)"), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(tmp.path + "/sp/Velmor.DO"));
    EXPECT_FALSE(std::filesystem::exists(tmp.path + "/real/new.do.$$$"));
}

// A target that is a mount point (a file bound over it) cannot be renamed over: it is written
// into, once complete; also where it became one during the run, when the rename fails. Where the
// copy finds no room, the target stays as it was and the complete script stays in the side file.
// Needs a mount namespace of its own.
TEST_F(OutFileTest, ABindMountedTargetIsCopiedInto) {
    const std::string source = tmp.write("elsewhere.do", "old\r\n");
    const std::string target = tmp.write("sp/Velmor.DO", "hidden\r\n");
    const std::string late = tmp.write("sp/LATE.DO", "hidden\r\n");
    const std::string small = tmp.makeDir("small");
    const std::string full = tmp.write("sp/FULL.DO", "hidden\r\n");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
            _exit(100);
        if (const int step = writeAndCheck("C:\\SP\\Velmor.DO", target, "old\r\n"); step != 0)
            _exit(10 + step);
        OutputFile file;
        createOutputFile(file, "C:\\SP\\LATE.DO");
        writeOutputLine(file, "late");
        if (mount(source.c_str(), late.c_str(), nullptr, MS_BIND, nullptr) != 0) _exit(20);
        if (raisedCode([&] { closeOutputFile(file); }) != 0) _exit(21);
        // A disk of 16 KiB holding the target: a script of 64 KiB cannot go in.
        if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k") != 0) _exit(30);
        const std::string bound = small + "/bound.do";
        if (FILE* f = std::fopen(bound.c_str(), "wb")) {
            std::fputs("old\r\n", f);
            std::fclose(f);
        }
        if (mount(bound.c_str(), full.c_str(), nullptr, MS_BIND, nullptr) != 0) _exit(31);
        createOutputFile(file, "C:\\SP\\FULL.DO");
        for (int i = 0; i < 1024; ++i)
            writeOutputLine(file, std::string(62, 'x'));
        if (raisedCode([&] { closeOutputFile(file); }) != 61) _exit(32);
        if (!file.unfinished || !file.complete || file.targetDamaged) _exit(33);
        if (std::filesystem::file_size(file.linuxPath) != 64 * 1024) _exit(34);
        if (std::filesystem::file_size(bound) != 5) _exit(35);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "no mount namespace to bind a file in";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1x: bound at the start, 2x: bound late, 3x: full disk";
    EXPECT_EQ(tmp.read("elsewhere.do"), "late\r\n");
    EXPECT_EQ(tmp.read("sp/Velmor.DO"), "hidden\r\n");
    EXPECT_EQ(tmp.read("sp/LATE.DO"), "hidden\r\n");
    EXPECT_FALSE(std::filesystem::exists(tmp.path + "/sp/Velmor.DO.$$$"));
    EXPECT_FALSE(std::filesystem::exists(tmp.path + "/sp/LATE.DO.$$$"));
    // The complete script stays, under the name that says so; NAME.$$$ is its other name.
    EXPECT_TRUE(std::filesystem::exists(tmp.path + "/sp/FULL.DO.complete"));
}

// A NAME.$$$ that is a folder takes no script: the side file goes to $TMPDIR, and the target is
// still made, once complete.
TEST_F(OutFileTest, ASideFileNameThatIsAFolderSendsTheSideFileElsewhere) {
    tmp.makeDir("sp/Velmor.DO.$$$");
    const std::string spare = tmp.makeDir("spare");
    const char* tmpdir = std::getenv("TMPDIR");
    const bool hadTmpdir = tmpdir != nullptr;
    const std::string before = hadTmpdir ? tmpdir : "";
    setenv("TMPDIR", spare.c_str(), 1);
    OutputFile file;
    createOutputFile(file, "C:\\SP\\Velmor.DO");
    writeOutputLine(file, "new");
    EXPECT_EQ(file.linuxPath.rfind(spare + "/Velmor.DO.$$$", 0), 0u) << file.linuxPath;
    EXPECT_FALSE(std::filesystem::exists(tmp.path + "/sp/Velmor.DO"));
    closeOutputFile(file);
    if (hadTmpdir)
        setenv("TMPDIR", before.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_EQ(tmp.read("sp/Velmor.DO"), "new\r\n");
    EXPECT_TRUE(std::filesystem::is_empty(spare));
}

// One run per script: a second one finds the side file (or, for a copied target, the target)
// held and is refused, and the first still finishes. Two targets never share a side file, and a
// side file that no run holds any more is left as it is for the next start to offer back.
TEST_F(OutFileTest, ASecondRunOnOneScriptIsRefused) {
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "copied target" : "renamed target");
        std::filesystem::remove_all(tmp.path + "/sp");
        const std::string target = tmp.write("sp/Velmor.DO", "old\r\n");
        if (linked) {
            ASSERT_EQ(link(target.c_str(), (tmp.path + "/sp/link.do").c_str()), 0);
        }
        OutputFile first, second, other;
        createOutputFile(first, "C:\\SP\\Velmor.DO");
        writeOutputLine(first, "first");
        createOutputFile(other, "C:\\SP\\VELMOR.TXT");
        writeOutputLine(other, "other");
        std::string held;
        EXPECT_FALSE(claimOutputFile(second, "C:\\SP\\Velmor.DO", held));
        EXPECT_EQ(held, target + ".$$$");
        EXPECT_EQ(raisedCode([&] { createOutputFile(second, "C:\\SP\\Velmor.DO"); }), 70);
        EXPECT_FALSE(isOutputOpen(second));
        EXPECT_EQ(tmp.read("sp/Velmor.DO"), "old\r\n");
        closeOutputFile(first);
        closeOutputFile(other);
        EXPECT_EQ(tmp.read("sp/Velmor.DO"), "first\r\n");
        EXPECT_EQ(tmp.read("sp/VELMOR.TXT"), "other\r\n");
    }
    // A run that ended leaves its side file unheld: the next one may start, and finds it.
    OutputFile dead, next;
    createOutputFile(dead, "C:\\SP\\Velmor.DO");
    writeOutputLine(dead, "half");
    abandonOutputFile(dead);
    std::string held;
    EXPECT_TRUE(claimOutputFile(next, "C:\\SP\\Velmor.DO", held));
    EXPECT_EQ(deadSideFile(next), tmp.path + "/sp/Velmor.DO.$$$");
    createOutputFile(next, "C:\\SP\\Velmor.DO");
    writeOutputLine(next, "next");
    closeOutputFile(next);
    EXPECT_EQ(tmp.read("sp/Velmor.DO"), "next\r\n");
    EXPECT_EQ(tmp.read("sp/Velmor.DO.$$$"), "half\r\n");
    std::filesystem::remove(tmp.path + "/sp/Velmor.DO.$$$");
    // A claim that is never used leaves nothing behind.
    EXPECT_TRUE(claimOutputFile(next, "C:\\SP\\Velmor.DO", held));
    releaseOutputFile(next);
    EXPECT_FALSE(std::filesystem::exists(tmp.path + "/sp/Velmor.DO.$$$"));
}

// A side file that vanished or was replaced during the run is an error of the script, 53 for its
// own path; nothing is renamed over the target.
TEST_F(OutFileTest, AVanishedOrReplacedSideFileFailsTheScript) {
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "vanished");
        tmp.write("sp/Velmor.DO", "old\r\n");
        OutputFile file;
        createOutputFile(file, "C:\\SP\\Velmor.DO");
        writeOutputLine(file, "new");
        ASSERT_EQ(unlink(file.linuxPath.c_str()), 0);
        if (replaced) std::ofstream(file.linuxPath) << "someone else's\r\n";
        std::string path;
        try {
            closeOutputFile(file);
        } catch (const RunError& e) {
            EXPECT_EQ(e.code, 53);
            path = e.path;
        }
        EXPECT_EQ(path, "C:\\SP\\Velmor.DO");
        EXPECT_TRUE(file.sideLost);
        EXPECT_TRUE(file.unfinished);
        EXPECT_FALSE(isOutputOpen(file));
        EXPECT_EQ(tmp.read("sp/Velmor.DO"), "old\r\n");
        std::filesystem::remove(file.linuxPath);
    }
}

// A folder that takes no new file still takes a writable target's script (copied in, once
// complete); a target that is read-only is refused as before, and stays as it was.
TEST_F(OutFileTest, AClosedFolderTakesTheScriptOfAWritableTargetOnly) {
    const std::string open = tmp.write("ro/VELMOR.DO", "old, longer\r\n");
    const std::string locked = tmp.write("ro/LOCKED.DO", "locked\r\n");
    const std::string dir = tmp.path + "/ro";
    ASSERT_EQ(chmod(open.c_str(), 0666), 0);
    ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
    ASSERT_EQ(chmod(tmp.path.c_str(), 0755), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    const int step = exitAsNobody([&] {
        const int written = writeAndCheck("C:\\RO\\VELMOR.DO", open, "old, longer\r\n");
        if (written != 0) return 10 + written;
        OutputFile file;
        return raisedCode([&] { createOutputFile(file, "C:\\RO\\LOCKED.DO"); }) == 75 ? 0 : 20;
    });
    chmod(dir.c_str(), 0755);
    if (step == cannotBecomeNobody) GTEST_SKIP() << "cannot become nobody to lose root's rights";
    EXPECT_EQ(step, 0) << "10+: the writable target, 20: the read-only one";
    EXPECT_EQ(tmp.read("ro/VELMOR.DO"), "new\r\n");
    EXPECT_EQ(tmp.read("ro/LOCKED.DO"), "locked\r\n");
    EXPECT_FALSE(std::filesystem::exists(tmp.path + "/ro/VELMOR.DO.$$$"));
}

} // namespace

namespace {

// One run per script whoever starts it: a side file of another user's live run (made with umask
// 077, so that nobody else may open it) turns the run away, naming it, and is never removed; in a
// sticky folder too; and a name in another case is the same script.
TEST_F(OutFileTest, AnotherUsersOrAnotherCasesRunIsTurnedAway) {
    struct Case {
        const char* what;
        mode_t folder;
        mode_t umask;
        const char* second; // the second run's script name
        bool asNobody;
        bool unopenable; // the second run cannot open the side file to tell
    };
    const Case cases[] = {
        {"another user, umask 077", 0777, 077, "C:\\SP\\Velmor.DO", true, true},
        {"another user, sticky folder", 01777, 022, "C:\\SP\\Velmor.DO", true, false},
        {"another case of the name", 0755, 022, "C:\\SP\\VELMOR.DO", false, false},
    };
    ASSERT_EQ(chmod(tmp.path.c_str(), 0755), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(tmp.path + "/sp");
        const std::string dir = tmp.makeDir("sp");
        ASSERT_EQ(chmod(dir.c_str(), c.folder), 0);
        const mode_t before = umask(c.umask);
        OutputFile first;
        createOutputFile(first, "C:\\SP\\Velmor.DO");
        umask(before);
        writeOutputLine(first, "first");
        flushOutputFile(first);
        const std::string side = dir + "/Velmor.DO.$$$";
        const auto second = [&] {
            OutputFile file;
            std::string held;
            bool unopenable = false;
            if (claimOutputFile(file, c.second, held, &unopenable)) return 1;
            if (held != side) return 2;
            if (unopenable != c.unopenable) return 3;
            if (raisedCode([&] { createOutputFile(file, c.second); }) != 70) return 4;
            return 0;
        };
        const int step = c.asNobody ? exitAsNobody(second) : second();
        if (step == cannotBecomeNobody)
            GTEST_SKIP() << "cannot become nobody to lose root's rights";
        EXPECT_EQ(step, 0) << "1: not turned away, 2: names another file, 3: cause, 4: created";
        EXPECT_EQ(tmp.read("sp/Velmor.DO.$$$"), "first\r\n");
        closeOutputFile(first);
        EXPECT_EQ(tmp.read("sp/Velmor.DO"), "first\r\n");
        EXPECT_FALSE(std::filesystem::exists(dir + "/VELMOR.DO"));
        chmod(dir.c_str(), 0755);
    }
}

} // namespace

namespace {

std::string attributeOf(const std::string& path, const char* name) {
    std::string value(4096, '\0');
    const ssize_t n = getxattr(path.c_str(), name, value.data(), value.size());
    return n < 0 ? "(none)" : value.substr(0, static_cast<std::size_t>(n));
}

// The access list as the kernel keeps it: version 2, then tag, permissions and id of each entry.
std::string accessList(std::initializer_list<std::array<std::uint32_t, 3>> entries) {
    std::string bytes;
    const auto put = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put(2, 4);
    for (const auto& e : entries) {
        put(e[0], 2);
        put(e[1], 2);
        put(e[2], 4);
    }
    return bytes;
}

// A renamed script keeps the access list and the extended attributes of the one it replaces: a
// user's entry stays, the group does not gain the mask's rights, a user.* attribute stays.
TEST_F(OutFileTest, ARenamedScriptKeepsTheAccessListAndAttributes) {
    const std::string target = tmp.write("sp/Velmor.DO", "old\r\n");
    constexpr std::uint32_t anyone = 0xFFFFFFFF;
    const std::string list = accessList({{0x01, 6, anyone},
                                         {0x02, 6, 65534},
                                         {0x04, 4, anyone},
                                         {0x10, 6, anyone},
                                         {0x20, 4, anyone}});
    if (setxattr(target.c_str(), "system.posix_acl_access", list.data(), list.size(), 0) != 0 ||
        setxattr(target.c_str(), "user.note", "kept", 4, 0) != 0)
        GTEST_SKIP() << "no access lists or user attributes here";
    const std::string before = attributeOf(target, "system.posix_acl_access");
    EXPECT_EQ(writeAndCheck("C:\\SP\\Velmor.DO", target, "old\r\n"), 0);
    EXPECT_EQ(attributeOf(target, "system.posix_acl_access"), before);
    EXPECT_EQ(attributeOf(target, "user.note"), "kept");
    EXPECT_EQ(identityOf(target).mode, 0664u);
}

} // namespace

namespace {

// A folder that takes no new file and a $TMPDIR that takes none either: the failure is said to
// be where the side file could go, not at the target, which is a writable file.
TEST_F(OutFileTest, NoRoomForTheSideFileAnywhereIsSaidSo) {
    const std::string target = tmp.write("ro/VELMOR.DO", "old\r\n");
    const std::string dir = tmp.path + "/ro";
    const std::string closed = tmp.makeDir("closed");
    ASSERT_EQ(chmod(target.c_str(), 0666), 0);
    ASSERT_EQ(chmod(tmp.path.c_str(), 0755), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    ASSERT_EQ(chmod(closed.c_str(), 0555), 0);
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string before = tmpdir ? tmpdir : "";
    setenv("TMPDIR", closed.c_str(), 1);
    const int step = exitAsNobody([&] {
        OutputFile file;
        if (raisedCode([&] { createOutputFile(file, "C:\\RO\\VELMOR.DO"); }) != 75) return 1;
        if (file.failedPath != closed + " ($TMPDIR)") return 2;
        return file.failedWords.empty() ? 3 : 0;
    });
    if (tmpdir)
        setenv("TMPDIR", before.c_str(), 1);
    else
        unsetenv("TMPDIR");
    chmod(dir.c_str(), 0755);
    if (step == cannotBecomeNobody) GTEST_SKIP() << "cannot become nobody to lose root's rights";
    EXPECT_EQ(step, 0) << "1: the code, 2: the place, 3: the words";
    EXPECT_EQ(tmp.read("ro/VELMOR.DO"), "old\r\n");
}

} // namespace

namespace {

// Two runs started at the same moment on two cases of one name that is not there yet: one of
// them goes on, the other is turned away, every time.
TEST_F(OutFileTest, TwoCasesStartedTogetherMakeOneRun) {
    tmp.makeDir("sp");
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        const auto start = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
        pid_t children[2];
        const char* names[] = {"C:\\SP\\Velmor.DO", "C:\\SP\\VELMOR.DO"};
        for (int i = 0; i < 2; ++i) {
            children[i] = fork();
            ASSERT_GE(children[i], 0);
            if (children[i] == 0) {
                while (std::chrono::steady_clock::now() < start) {
                }
                OutputFile file;
                std::string held;
                const bool claimed = claimOutputFile(file, names[i], held);
                // Holding what was claimed until the other has surely tried.
                usleep(20'000);
                releaseOutputFile(file);
                _exit(claimed ? 0 : 1);
            }
        }
        int claimed = 0;
        for (const pid_t child : children) {
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            claimed += WEXITSTATUS(status) == 0 ? 1 : 0;
        }
        EXPECT_EQ(claimed, 1);
        ASSERT_TRUE(std::filesystem::is_empty(tmp.path + "/sp"));
    }
}

} // namespace

namespace {

// Where the file system has no flock (ENOLCK, as on some network file systems) the run goes on,
// and says so: it is not turned away for ever. flock is made to fail so by a seccomp filter.
TEST_F(OutFileTest, WithoutFlockTheRunGoesOn) {
    const std::string target = tmp.write("sp/Velmor.DO", "old\r\n");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sock_filter code[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_flock, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOLCK),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            _exit(100);
        OutputFile file;
        std::string held;
        if (!claimOutputFile(file, "C:\\SP\\Velmor.DO", held)) _exit(1);
        if (!file.lockUnsupported) _exit(2);
        if (raisedCode([&] { createOutputFile(file, "C:\\SP\\Velmor.DO"); }) != 0) _exit(3);
        writeOutputLine(file, "new");
        if (raisedCode([&] { closeOutputFile(file); }) != 0) _exit(4);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "no seccomp filter here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: turned away, 2: not said, 3: created, 4: closed";
    EXPECT_EQ(tmp.read("sp/Velmor.DO"), "new\r\n");
}

} // namespace
