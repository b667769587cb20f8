// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/directory.h"
#include "platform/paths.h"
#include "support/sp_drive.h"

using namespace velmor::platform;

namespace fs = std::filesystem;

namespace {

using DirectoryTest = DriveCTest;

TEST_F(DirectoryTest, OnlyNamesDosCouldOpen) {
    struct Case {
        std::string linuxName;
        std::string listed; // empty: left out
    };
    const Case cases[] = {
        {"A.TXT", "A.TXT"},
        {"abcdefgh.txt", "ABCDEFGH.TXT"},
        {"NoExt", "NOEXT"},
        {"Grüße.7pl", "GR\x81\xE1"
                      "E.7PL"},
        {"\xC3\xA4\xC3\xB6.B01", "\x84\x94.B01"},
        {"~1!#$%&'.()-", "~1!#$%&'.()-"},
        {"abcdefghi.txt", ""}, // nine before the dot
        {"a.text", ""},
        {"a.b.c", ""},
        {"name.", ""},
        {".hidden", ""},
        {".profile.x", ""},
        {"a b.txt", ""},
        {"\xE2\x82\xAC.txt", ""}, // not in code page 437
        {"\xFF"
         "bad.txt",
         ""},                     // not UTF-8
        {"\xE2\x98\xBA.txt", ""}, // the glyph of byte 1
        {"tab\t.txt", ""},
    };
    for (const Case& c : cases)
        tmp.write("files/" + c.linuxName, "x");
    for (const char* forbidden :
         {"\"", "*", "+", ",", ":", ";", "<", "=", ">", "?", "[", "\\", "]", "|"})
        tmp.write(std::string("files/a") + forbidden + "b.txt", "x");

    std::vector<std::string> expected;
    for (const Case& c : cases)
        if (!c.listed.empty()) expected.push_back(c.listed);
    std::vector<std::string> names = listDosFileNames("C:\\FILES\\", 246);
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);
}

// As a DOS emulator's drive shows a Linux folder: upper-cased and sorted by their code page 437
// bytes, whatever order the folder keeps them in.
TEST_F(DirectoryTest, OnlyOrdinaryFilesSortedByTheirCodePageBytes) {
    std::string dir = tmp.makeDir("mix");
    for (const char* name :
         {"one.txt", "TWO.TXT", "three.txt", "Four.txt", "five", "_a.txt", "zz.txt",
          "\xC3\xBC"
          "ber.txt", // ü is 0x81, after every ASCII letter
          "\xC3\x84"
          "rger.txt", // Ä is 0x8E, after ü, though before it in UTF-8
          "1.txt", "b.txt", "B.TX"})
        tmp.write(std::string("mix/") + name, "x");
    tmp.makeDir("mix/SUBDIR");
    fs::create_symlink("one.txt", dir + "/link.txt");
    fs::create_symlink("SUBDIR", dir + "/dirlink");
    fs::create_symlink("gone.txt", dir + "/dead.txt");
    fs::permissions(dir + "/TWO.TXT", fs::perms::owner_read); // read-only files count

    const std::vector<std::string> sorted = {"1.TXT",
                                             "B.TX",
                                             "B.TXT",
                                             "FIVE",
                                             "FOUR.TXT",
                                             "LINK.TXT",
                                             "ONE.TXT",
                                             "THREE.TXT",
                                             "TWO.TXT",
                                             "ZZ.TXT",
                                             "_A.TXT",
                                             "\x81"
                                             "BER.TXT",
                                             "\x8E"
                                             "RGER.TXT"};
    EXPECT_EQ(listDosFileNames("C:\\MIX\\", 246), sorted);
    EXPECT_EQ(listDosFileNames("c:/mix", 246), sorted);

    // Of more names than wanted, the first ones in that order.
    EXPECT_EQ(listDosFileNames("C:\\MIX\\", 3),
              std::vector<std::string>(sorted.begin(), sorted.begin() + 3));
    EXPECT_EQ(listDosFileNames("C:\\MIX\\", 7),
              std::vector<std::string>(sorted.begin(), sorted.begin() + 7));
    EXPECT_TRUE(listDosFileNames("C:\\MIX\\", 0).empty());
}

// Links are looked at only when their name could be listed; a dead link or one to a folder
// ranked among the first must not take the place of a file.
TEST_F(DirectoryTest, LinksThatAreNoFilesLeaveNoGap) {
    std::string dir = tmp.makeDir("links");
    tmp.makeDir("links/SUB");
    for (const char* name : {"b.txt", "d.txt", "f.txt"})
        tmp.write(std::string("links/") + name, "x");
    fs::create_symlink("gone", dir + "/a.txt");
    fs::create_symlink("SUB", dir + "/c.txt");
    fs::create_symlink("f.txt", dir + "/e.txt");
    EXPECT_EQ(listDosFileNames("C:\\LINKS\\", 3),
              (std::vector<std::string>{"B.TXT", "D.TXT", "E.TXT"}));
}

TEST_F(DirectoryTest, NoDirectoryNoNames) {
    tmp.write("plain.txt", "x");
    for (const char* dir : {"C:\\MISSING\\", "C:\\PLAIN.TXT\\", "E:\\", "C:\\*\\", "C:\\EMPTY\\"}) {
        tmp.makeDir("empty");
        EXPECT_TRUE(listDosFileNames(dir, 246).empty()) << dir;
    }
}

} // namespace
