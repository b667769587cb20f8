// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Drive C: of a test is a temporary folder with SP's folder C:\SP in it, the way a DOS emulator
// mounts a Linux folder; SPDIR names it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/paths.h"
#include "tempdir.h"

using namespace velmor::platform;

// Sets the process's drive map to C: = `folder` alone.
void mapDriveC(const std::string& folder);

// Drive C: alone is a fresh temporary folder; the process's drive map is put back afterwards.
struct DriveCTest : ::testing::Test {
    TempDir tmp;
    DriveMap saved = driveMap();
    void SetUp() override { mapDriveC(tmp.path); }
    void TearDown() override { setDriveMap(saved); }
};

struct SpDriveTest : ::testing::Test {
    TempDir tmp;
    std::string sp; // Linux path of C:\SP
    void SetUp() override;
    void TearDown() override;
    std::string script(const std::string& name = "SP/Velmor.DO") const { return tmp.read(name); }
    // What a run that ended early left beside the script: its lines so far.
    std::string unfinished(const std::string& name = "SP/Velmor.DO.$$$") const {
        return tmp.read(name);
    }
    bool scriptExists(const std::string& name = "SP/Velmor.DO") const;
    // For runs that each stand for a first start: the side file an earlier case's run left
    // would be offered back to the next.
    void forgetUnfinishedRun(const std::string& name = "SP/Velmor.DO.$$$") const {
        std::remove((tmp.path + "/" + name).c_str());
    }
};
