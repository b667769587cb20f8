// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "platform/paths.h"
#include "raised.h"
#include "support/tempdir.h"

using namespace velmor::core;
using namespace velmor::platform;

namespace {

TEST(DriveMapParsing, GoodValues) {
    struct Case {
        const char* text;
        int currentDrive;
        const char* c;
        const char* d;
    };
    const Case cases[] = {
        {"", -1, "", ""},
        {";;", -1, "", ""},
        {"C=/home/op/dos/c;D=/mnt/pr", 2, "/home/op/dos/c", "/mnt/pr"},
        {"d:=/mnt/pr;c=/", 3, "/", "/mnt/pr"},
        {";C:=/with blank/x;;D=/y;", 2, "/with blank/x", "/y"},
        {"C=/c/", 2, "/c", ""},
    };
    for (const Case& c : cases) {
        DriveMap map;
        std::string bad = "stale";
        ASSERT_TRUE(parseDriveMap(c.text, map, bad)) << c.text;
        EXPECT_EQ(bad, "") << c.text;
        EXPECT_EQ(map.currentDrive, c.currentDrive) << c.text;
        EXPECT_EQ(map.folders[2], c.c) << c.text;
        EXPECT_EQ(map.folders[3], c.d) << c.text;
        int mapped = 0;
        for (const std::string& folder : map.folders)
            mapped += !folder.empty();
        EXPECT_EQ(mapped, (*c.c != 0) + (*c.d != 0)) << c.text;
    }
}

TEST(DriveMapParsing, MalformedEntriesAreNamed) {
    struct Case {
        const char* text;
        const char* bad;
    };
    const Case cases[] = {
        {"C", "C"},
        {"C=", "C="},
        {"C=relative/dir", "C=relative/dir"},
        {"C:/home", "C:/home"},
        {"1=/x", "1=/x"},
        {"CD=/x", "CD=/x"},
        {"C::=/x", "C::=/x"},
        {" C=/x", " C=/x"},
        {"C==/x", "C==/x"},
        {"\xC4=/x", "\xC4=/x"},
        {"C=/a;D=b;E=/e", "D=b"},
        {"C=/a;c=/b", "c=/b"}, // one letter, two folders
    };
    for (const Case& c : cases) {
        DriveMap map;
        std::string bad;
        bool twice = true;
        EXPECT_FALSE(parseDriveMap(c.text, map, bad, &twice)) << c.text;
        EXPECT_EQ(bad, c.bad) << c.text;
        EXPECT_EQ(twice, std::string(c.text) == "C=/a;c=/b") << c.text;
        EXPECT_EQ(map.currentDrive, -1) << c.text;
    }
}

struct PathsTest : testing::Test {
    TempDir tmp;
    DriveMap saved = driveMap();
    std::string c; // Linux folder of drive C

    void SetUp() override {
        c = tmp.makeDir("c");
        DriveMap map;
        std::string bad;
        ASSERT_TRUE(parseDriveMap("C=" + c + ";D=" + tmp.makeDir("d"), map, bad));
        setDriveMap(map);
    }
    void TearDown() override { setDriveMap(saved); }
};

TEST_F(PathsTest, ComponentsMatchAsDosWould) {
    tmp.write("c/sp/Velmor.ini", "");
    tmp.write("c/sp/velmor.do", "");
    tmp.write("c/Data/x", "");
    tmp.write("c/data/x", "");
    tmp.write("c/Grüße.txt", "");
    tmp.write("d/mail/a.txt", "");
    struct Case {
        const char* dos;
        std::string linux;
    };
    const Case cases[] = {
        {"C:\\SP\\VELMOR.INI", c + "/sp/Velmor.ini"},
        {"c:/sp/VELMOR.DO", c + "/sp/velmor.do"},
        {"C:\\data\\X", c + "/data/x"},       // the exact name wins
        {"C:\\DATA\\X", c + "/Data/x"},       // else the first in byte order
        {"C:\\SP\\NEW.DO", c + "/sp/NEW.DO"}, // a file still to be made keeps its name
        {"C:\\NOPE\\FILE", c + "/NOPE/FILE"},
        {"C:\\GR\x81\xE1"
         "E.TXT",
         c + "/Grüße.txt"},
        {"C:\\SP\\", c + "/sp/"},
        {"C:\\SP\\\\VELMOR.INI", c + "/sp/Velmor.ini"},
        {"C:\\", c + "/"},
        {"C:", c},
        {"C:SP\\VELMOR.INI", c + "/sp/Velmor.ini"},
        // "." and ".." are resolved on the DOS path, as DOS does, before Linux sees it.
        {"C:\\SP\\..\\SP\\.\\VELMOR.INI", c + "/sp/Velmor.ini"},
        {"\\SP\\VELMOR.INI", c + "/sp/Velmor.ini"}, // the root of the current drive
        // ".." at a drive's root stays there, as under DOS: no way out of the drive's folder.
        {"C:\\..\\..\\ETC\\PASSWD", c + "/ETC/PASSWD"},
        {"C:\\SP\\..\\..\\SP\\VELMOR.INI", c + "/sp/Velmor.ini"},
        {"C:\\SP\\..", c},
        // Blanks at the end of a name are not part of it, not even of "..".
        {"C:\\SP  \\VELMOR.INI  ", c + "/sp/Velmor.ini"},
        {"C:\\SP\\.. \\.. \\ETC", c + "/ETC"},
        {"C:\\SP\\   \\VELMOR.INI", c + "/sp/Velmor.ini"},
        {"C:\\  A B  ", c + "/  A B"},
        {"\\..\\SP\\VELMOR.INI", c + "/sp/Velmor.ini"},
        {"D:\\MAIL\\A.TXT", tmp.path + "/d/mail/a.txt"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(toLinuxPath(k.dos), k.linux) << k.dos;
    // With the folders read once into an index: the same paths, also asked twice.
    FolderIndex index;
    for (int round = 0; round < 2; ++round)
        for (const Case& k : cases) {
            std::string linuxPath;
            EXPECT_EQ(mapLinuxPath(k.dos, linuxPath, index), 0) << k.dos;
            EXPECT_EQ(linuxPath, k.linux) << k.dos;
        }
}

TEST_F(PathsTest, WithoutDrivesTheRootIsLinuxRoot) {
    setDriveMap(DriveMap{});
    EXPECT_EQ(toLinuxPath("\\DEV\\NULL"), "/dev/null");
    EXPECT_EQ(toLinuxPath("/"), "/");
    EXPECT_EQ(raisedCode([] { toLinuxPath("C:\\X"); }), 68);
}

// The process's Linux current directory, put back when the test ends.
struct CurrentDirectory {
    std::string saved = std::filesystem::current_path().string();
    ~CurrentDirectory() { std::filesystem::current_path(saved); }
};

TEST_F(PathsTest, WithoutDrivesRelativePathsAreTheProcesss) {
    setDriveMap(DriveMap{});
    tmp.write("c/Sub/File.txt", "");
    CurrentDirectory cwd;
    std::filesystem::current_path(c);
    EXPECT_EQ(toLinuxPath("SUB\\FILE.TXT"), "Sub/File.txt");
    EXPECT_EQ(toLinuxPath("..\\C\\SUB\\"), "../c/Sub/");
    EXPECT_EQ(toLinuxPath(""), ".");
}

// Each drive has a DOS current directory: where the process stands for the drive whose folder
// holds it, the root for every other. Relative paths start there and never leave the drive.
TEST_F(PathsTest, RelativePathsStartAtTheDrivesCurrentDirectory) {
    const std::string d = tmp.path + "/d";
    tmp.write("c/Sp/Up/Liste.txt", "");
    tmp.write("d/Mail/Sub/x", "");
    // A link inside the drive that leads out: followed, but ".." after it is DOS's, not Linux's.
    std::filesystem::create_symlink(tmp.path, c + "/Out");
    struct Case {
        const char* dos;
        std::string linux;
    };
    const std::string up = c + "/Sp/Up";
    const Case inC[] = {
        {"LISTE.TXT", up + "/Liste.txt"},
        {"LISTE.TXT  ", up + "/Liste.txt"},
        {".\\LISTE.TXT", up + "/Liste.txt"},
        {"", up},
        {"..\\", c + "/Sp/"},
        {"..\\UP\\LISTE.TXT", up + "/Liste.txt"},
        {"..\\..\\..\\..\\..\\..\\..\\ETC\\PASSWD", c + "/ETC/PASSWD"},
        {"C:LISTE.TXT", up + "/Liste.txt"},
        {"c:..\\..\\..\\ETC", c + "/ETC"},
        {"C:", up},
        {"C:\\LISTE.TXT", c + "/LISTE.TXT"},
        {"\\LISTE.TXT", c + "/LISTE.TXT"},
        {"D:MAIL", d + "/Mail"}, // D: is not where the process stands: its root
        {"D:..\\..\\X", d + "/X"},
        {"C:\\OUT\\..\\..\\ETC", c + "/ETC"},
        {"..\\..\\OUT\\D\\..\\..\\..\\ETC", c + "/ETC"},
    };
    CurrentDirectory cwd;
    std::filesystem::current_path(up);
    for (const Case& k : inC)
        EXPECT_EQ(toLinuxPath(k.dos), k.linux) << k.dos;

    // Standing in D:, which is not the current drive: C: is at its root, D: where we stand.
    std::filesystem::current_path(d + "/Mail/Sub");
    const Case inD[] = {
        {"SP\\UP\\LISTE.TXT", up + "/Liste.txt"},
        {"..", c},
        {"D:X", d + "/Mail/Sub/x"},
        {"D:..\\..\\..\\..\\X", d + "/X"},
        {"D:", d + "/Mail/Sub"},
    };
    for (const Case& k : inD)
        EXPECT_EQ(toLinuxPath(k.dos), k.linux) << k.dos;

    // Outside every drive's folder: every drive at its root.
    std::filesystem::current_path(tmp.path);
    EXPECT_EQ(toLinuxPath("LISTE.TXT"), c + "/LISTE.TXT");
    EXPECT_EQ(toLinuxPath("..\\D\\MAIL"), c + "/D/MAIL");
    EXPECT_EQ(toLinuxPath("D:MAIL"), d + "/Mail");
}

// What an operator is told: the DOS path where a name was looked for, as DOS would spell it.
TEST_F(PathsTest, CompletedDosPathsNameWhereANameIsLookedFor) {
    tmp.write("c/Sp/Up/Liste.txt", "");
    struct Case {
        const char* dos;
        const char* completed;
    };
    const Case cases[] = {
        {"LISTE.TXT", "C:\\SP\\UP\\LISTE.TXT"},
        {"..\\A.TXT", "C:\\SP\\A.TXT"},
        {".\\X\\..\\A.TXT", "C:\\SP\\UP\\A.TXT"},
        {"..\\..\\..\\..\\A", "C:\\A"},
        {"\\A.TXT", "C:\\A.TXT"},
        {"C:A.TXT", "C:\\SP\\UP\\A.TXT"},
        {"D:A.TXT", "D:\\A.TXT"},
        {"C:\\NEU\\", "C:\\NEU\\"},
        {"..\\..", "C:\\"},
        {"E:\\A.TXT", "E:\\A.TXT"}, // no such drive
    };
    CurrentDirectory cwd;
    std::filesystem::current_path(c + "/Sp/Up");
    for (const Case& k : cases)
        EXPECT_EQ(completedDosPath(k.dos), k.completed) << k.dos;
    // Outside every drive's folder: at the drive's root.
    std::filesystem::current_path(tmp.path);
    EXPECT_EQ(completedDosPath("LISTE.TXT"), "C:\\LISTE.TXT");
    // Without drives nothing is known to complete it with.
    setDriveMap(DriveMap{});
    EXPECT_EQ(completedDosPath("LISTE.TXT"), "LISTE.TXT");
}

TEST_F(PathsTest, BadNamesAndUnknownDrives) {
    struct Case {
        std::string dos;
        int code;
    };
    const Case cases[] = {
        {"E:\\X", 68},
        {"z:", 68},
        {"C:\\*.*", 64},
        {"C:\\A?.TXT", 64},
        {"C:\\A\x01", 64},
        {"C:\\A\x1F"
         "B",
         64},
        {std::string("C:\\A\0B", 6), 64},
        {"\t", 64},
    };
    for (const Case& k : cases)
        EXPECT_EQ(raisedCode([&] { toLinuxPath(k.dos); }), k.code) << k.dos;
    std::string out = "stale";
    EXPECT_EQ(mapLinuxPath("E:\\X", out), 68);
    EXPECT_EQ(mapLinuxPath("C:\\A", out), 0);
    EXPECT_EQ(out, c + "/A");
}

} // namespace
