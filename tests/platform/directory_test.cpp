// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/directory.h"
#include "platform/paths.h"
#include "support/sp_drive.h"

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

TEST_F(DirectoryTest, OnlyOrdinaryFilesInDirectoryOrder) {
    std::string dir = tmp.makeDir("mix");
    for (const char* name : {"one.txt", "two.txt", "three.txt", "four.txt", "five.txt"})
        tmp.write(std::string("mix/") + name, "x");
    tmp.makeDir("mix/SUBDIR");
    fs::create_symlink("one.txt", dir + "/link.txt");
    fs::create_symlink("SUBDIR", dir + "/dirlink");
    fs::create_symlink("gone.txt", dir + "/dead.txt");
    fs::permissions(dir + "/two.txt", fs::perms::owner_read); // read-only files count

    std::vector<std::string> inDirectoryOrder;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        if (name != "SUBDIR" && name != "dirlink" && name != "dead.txt") {
            std::transform(name.begin(), name.end(), name.begin(), ::toupper);
            inDirectoryOrder.push_back(name);
        }
    }
    ASSERT_EQ(inDirectoryOrder.size(), 6u);
    EXPECT_EQ(listDosFileNames("C:\\MIX\\", 246), inDirectoryOrder);
    EXPECT_EQ(listDosFileNames("c:/mix", 246), inDirectoryOrder);

    std::vector<std::string> firstThree(inDirectoryOrder.begin(), inDirectoryOrder.begin() + 3);
    EXPECT_EQ(listDosFileNames("C:\\MIX\\", 3), firstThree);
    EXPECT_TRUE(listDosFileNames("C:\\MIX\\", 0).empty());
}

TEST_F(DirectoryTest, NoDirectoryNoNames) {
    tmp.write("plain.txt", "x");
    for (const char* dir : {"C:\\MISSING\\", "C:\\PLAIN.TXT\\", "E:\\", "C:\\*\\", "C:\\EMPTY\\"}) {
        tmp.makeDir("empty");
        EXPECT_TRUE(listDosFileNames(dir, 246).empty()) << dir;
    }
}

} // namespace
