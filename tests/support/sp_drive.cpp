// SPDX-License-Identifier: GPL-3.0-or-later
#include "sp_drive.h"

#include <cstdlib>
#include <filesystem>

#include "platform/paths.h"

using namespace velmor::platform;

// Maps drive C: to a test's temporary folder and sets SPDIR to match.
void mapDriveC(const std::string& folder) {
    DriveMap map;
    std::string bad;
    // A failed parse returns here, before setDriveMap, so the earlier map stays.
    ASSERT_TRUE(parseDriveMap("C=" + folder, map, bad)) << bad;
    setDriveMap(map);
}

void SpDriveTest::SetUp() {
    mapDriveC(tmp.path);
    setenv("SPDIR", "C:\\SP", 1);
    sp = tmp.makeDir("SP");
}

void SpDriveTest::TearDown() {
    // Leaves an empty map, not the one before SetUp.
    setDriveMap(DriveMap{});
    unsetenv("SPDIR");
}

bool SpDriveTest::scriptExists(const std::string& name) const {
    return std::filesystem::exists(tmp.path + "/" + name);
}
