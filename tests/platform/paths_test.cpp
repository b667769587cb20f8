// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/paths.h"
#include "raised.h"
#include "support/tempdir.h"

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
        EXPECT_FALSE(parseDriveMap(c.text, map, bad)) << c.text;
        EXPECT_EQ(bad, c.bad) << c.text;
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
        {"C:\\SP\\..\\SP\\.\\VELMOR.INI", c + "/sp/../sp/./Velmor.ini"},
        {"\\SP\\VELMOR.INI", c + "/sp/Velmor.ini"}, // the root of the current drive
        // ".." at a drive's root stays there, as under DOS: no way out of the drive's folder.
        {"C:\\..\\..\\ETC\\PASSWD", c + "/ETC/PASSWD"},
        {"C:\\SP\\..\\..\\SP\\VELMOR.INI", c + "/sp/../sp/Velmor.ini"},
        {"\\..\\SP\\VELMOR.INI", c + "/sp/Velmor.ini"},
        {"D:\\MAIL\\A.TXT", tmp.path + "/d/mail/a.txt"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(toLinuxPath(k.dos), k.linux) << k.dos;
}

TEST_F(PathsTest, WithoutDrivesTheRootIsLinuxRoot) {
    setDriveMap(DriveMap{});
    EXPECT_EQ(toLinuxPath("\\DEV\\NULL"), "/dev/null");
    EXPECT_EQ(toLinuxPath("/"), "/");
    EXPECT_EQ(raisedCode([] { toLinuxPath("C:\\X"); }), 68);
}

TEST_F(PathsTest, RelativePathsStartAtTheCurrentDirectory) {
    tmp.write("c/Sub/File.txt", "");
    char saved[4096];
    ASSERT_TRUE(getcwd(saved, sizeof saved));
    ASSERT_EQ(chdir(c.c_str()), 0);
    std::string sub = toLinuxPath("SUB\\FILE.TXT");
    std::string up = toLinuxPath("..\\C\\SUB\\");
    std::string here = toLinuxPath("");
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_EQ(sub, "Sub/File.txt");
    EXPECT_EQ(up, "../c/Sub/");
    EXPECT_EQ(here, ".");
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
