// SPDX-License-Identifier: GPL-3.0-or-later
// A target that is written into instead of renamed over (here: one with a second hard link)
// holds the earlier script or the new one, whole, whatever cuts the copy short: a full disk, a
// kill at any moment. What a kill leaves is settled by the next start.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/outfile.h"
#include "platform/paths.h"
#include "raised.h"
#include "support/tempdir.h"

using namespace velmor::core;
using namespace velmor::platform;

namespace {

struct CopyIntoTest : testing::Test {
    TempDir tmp;
    DriveMap saved = driveMap();

    void SetUp() override {
        DriveMap map;
        std::string bad;
        ASSERT_TRUE(parseDriveMap("C=" + tmp.path, map, bad));
        setDriveMap(map);
    }
    void TearDown() override { setDriveMap(saved); }
};

// A script of `lines` lines of 72 bytes, numbered, as a run writes it.
std::string writeScript(OutputFile& file, int lines) {
    std::string all;
    for (int i = 0; i < lines; ++i) {
        std::string line = std::to_string(i);
        line.resize(70, 'x');
        writeOutputLine(file, line);
        all += line + "\r\n";
    }
    return all;
}

// The next start's settling of what a cut-off run left: the line it gives.
std::string settle(const std::string& dos) {
    OutputFile next;
    std::string held;
    if (!claimOutputFile(next, dos, held)) return "(held)";
    std::string line = placeCutOffScript(next);
    releaseOutputFile(next);
    return line;
}

// An 8 MB ext4 disk with room for the side file but not for the target as well: the copy fails
// with 61 and the target (and its other link) keeps its earlier bytes, nothing added; the next
// start, once there is room, puts the complete script in place. ext4 is where a reservation that
// fails still grows the file. Needs root for the loop device and a mount namespace.
TEST_F(CopyIntoTest, AFullDiskLeavesTheEarlierScriptWhole) {
    const std::string disk = tmp.makeDir("disk");
    const std::string image = tmp.path + "/disk.img";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            _exit(100);
        const std::string make = "truncate -s 8M '" + image + "' && mkfs.ext4 -q -F '" + image +
                                 "' >/dev/null 2>&1 && mount -o loop '" + image + "' '" + disk +
                                 "' 2>/dev/null";
        if (std::system(make.c_str()) != 0) _exit(100);
        const std::string old = "!Q0ABC\r\nQ0MB\r\n" + std::string(75, '#') + "\r\n"; // 89 bytes
        const std::string target = disk + "/Velmor.DO";
        if (FILE* f = std::fopen(target.c_str(), "wb")) {
            std::fputs(old.c_str(), f);
            std::fclose(f);
        }
        if (link(target.c_str(), (disk + "/other.do").c_str()) != 0) _exit(10);
        // Room for the script once, and 600 KB more.
        constexpr int lines = 25'000; // 1.8 MB
        struct statvfs fs {};
        if (statvfs(disk.c_str(), &fs) != 0) _exit(11);
        const long long room = static_cast<long long>(fs.f_bavail) * fs.f_bsize;
        const long long filler = room - lines * 72LL - 600 * 1024;
        const std::string fill =
            "fallocate -l " + std::to_string(filler) + " '" + disk + "/filler'";
        if (filler <= 0 || std::system(fill.c_str()) != 0) _exit(12);
        OutputFile file;
        createOutputFile(file, "C:\\DISK\\Velmor.DO");
        if (!file.copyInto) _exit(13);
        const std::string script = writeScript(file, lines);
        if (raisedCode([&] { closeOutputFile(file); }) != 61) _exit(20);
        if (!file.unfinished || !file.complete || file.targetDamaged) _exit(21);
        const auto read = [](const std::string& path) {
            std::string text;
            if (FILE* f = std::fopen(path.c_str(), "rb")) {
                char block[65536];
                for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;)
                    text.append(block, n);
                std::fclose(f);
            }
            return text;
        };
        if (read(target) != old || read(disk + "/other.do") != old) _exit(22);
        if (read(disk + "/Velmor.DO.complete") != script) _exit(23);
        if (std::filesystem::exists(disk + "/Velmor.DO.earlier")) _exit(24);
        // Room again: the next start puts it in place.
        std::filesystem::remove(disk + "/filler");
        const std::string line = settle("C:\\DISK\\Velmor.DO");
        if (line.find("now holds the complete script") == std::string::npos) _exit(30);
        if (read(target) != script || read(disk + "/other.do") != script) _exit(31);
        if (std::filesystem::exists(disk + "/Velmor.DO.complete") ||
            std::filesystem::exists(disk + "/Velmor.DO.$$$"))
            _exit(32);
        _exit(std::system(("umount '" + disk + "'").c_str()) == 0 ? 0 : 33);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "no ext4 file system on a loop device here";
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1x: setup, 2x: the failed copy, 3x: the next start's settling";
}

// What a kill leaves at each step of putting a finished script in place, and what the next start
// makes of it: the target always ends whole, and says so.
TEST_F(CopyIntoTest, TheNextStartSettlesWhatAKillLeft) {
    struct Case {
        const char* what;
        const char* complete; // NAME.complete, or nullptr
        const char* earlier;  // NAME.earlier, or nullptr
        const char* target;   // as the kill left it
        const char* after;    // the target once settled
        const char* previous; // NAME.previous afterwards, or nullptr
        const char* line;     // the start of the line, "" for none
    };
    const Case cases[] = {
        {"marked complete, target untouched", "new\r\n", nullptr, "old\r\n", "new\r\n", nullptr,
         "now holds the complete script of a run that was cut off"},
        {"killed while writing into the target", "new, longer\r\n", "old\r\n", "new, lonr\r\n",
         "new, longer\r\n", "old\r\n", "was cut off while the complete script"},
        {"killed after the copy, before its names went", "new\r\n", "old\r\n", "new\r\n", "new\r\n",
         "old\r\n", "was cut off while the complete script"},
        {"killed between the last two unlinks", nullptr, "old\r\n", "new\r\n", "new\r\n", nullptr,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(tmp.path + "/sp");
        const std::string target = tmp.write("sp/Velmor.DO", c.target);
        ASSERT_EQ(link(target.c_str(), (tmp.path + "/sp/other.do").c_str()), 0);
        if (c.complete) tmp.write("sp/Velmor.DO.complete", c.complete);
        if (c.earlier) tmp.write("sp/Velmor.DO.earlier", c.earlier);
        const std::string line = settle("C:\\SP\\Velmor.DO");
        if (*c.line != '\0') {
            EXPECT_NE(line.find(c.line), std::string::npos) << line;
        } else {
            EXPECT_EQ(line, "");
        }
        EXPECT_EQ(tmp.read("sp/Velmor.DO"), c.after);
        EXPECT_EQ(tmp.read("sp/other.do"), c.after);
        EXPECT_FALSE(std::filesystem::exists(tmp.path + "/sp/Velmor.DO.complete"));
        EXPECT_FALSE(std::filesystem::exists(tmp.path + "/sp/Velmor.DO.earlier"));
        EXPECT_EQ(tmp.read("sp/Velmor.DO.previous"), c.previous ? c.previous : "");
        if (c.previous) {
            EXPECT_NE(line.find(tmp.path + "/sp/Velmor.DO.previous"), std::string::npos) << line;
        }
    }
}

// SIGKILL at moments spread over the whole closing of a 4 MB script into a hard-linked target:
// once the next start has settled, the target is the earlier script or the new one, whole, and
// its other link the same.
TEST_F(CopyIntoTest, AKillAtAnyMomentLeavesOneScriptWhole) {
    const std::string old = "!Q0ABC\r\nQ0MB\r\nCOL2\r\n" + std::string(200 * 1024, '=') + "\r\n";
    constexpr int lines = 60'000;
    std::string script;
    const auto run = [&](long long killAfterUs) {
        std::filesystem::remove_all(tmp.path + "/sp");
        const std::string target = tmp.write("sp/Velmor.DO", old);
        if (link(target.c_str(), (tmp.path + "/sp/other.do").c_str()) != 0) return -1.0;
        int ready[2];
        if (pipe(ready) != 0) return -1.0;
        const pid_t child = fork();
        if (child == 0) {
            OutputFile file;
            createOutputFile(file, "C:\\SP\\Velmor.DO");
            writeScript(file, lines);
            flushOutputFile(file);
            if (write(ready[1], "x", 1) != 1) _exit(2);
            closeOutputFile(file);
            _exit(0);
        }
        close(ready[1]);
        char byte;
        if (read(ready[0], &byte, 1) != 1) return -1.0;
        close(ready[0]);
        const auto start = std::chrono::steady_clock::now();
        if (killAfterUs >= 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(killAfterUs));
            kill(child, SIGKILL);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count();
    };
    for (int i = 0; i < lines; ++i) {
        std::string line = std::to_string(i);
        line.resize(70, 'x');
        script += line + "\r\n";
    }
    const double whole = run(-1);
    ASSERT_GT(whole, 0);
    ASSERT_EQ(tmp.read("sp/Velmor.DO"), script);
    int olds = 0, news = 0;
    for (int k = 0; k < 24; ++k) {
        SCOPED_TRACE(k);
        run(static_cast<long long>(whole * k / 20));
        // A kill before the script was finished leaves a dead run's side file: the target
        // has not changed. After it, the next start settles.
        settle("C:\\SP\\Velmor.DO");
        const std::string now = tmp.read("sp/Velmor.DO");
        ASSERT_TRUE(now == old || now == script) << now.size() << " bytes";
        EXPECT_EQ(tmp.read("sp/other.do"), now);
        (now == old ? olds : news)++;
    }
    EXPECT_GT(news, 0);
}

} // namespace
