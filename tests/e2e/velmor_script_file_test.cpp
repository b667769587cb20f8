// SPDX-License-Identifier: GPL-3.0-or-later
// The script's file between two real runs, and one whose side file is taken away: one run per
// script, and every word on standard error true.
#include <filesystem>
#include <gtest/gtest.h>
#include <pwd.h>
#include <string>
#include <unistd.h>

#include "pty_session.h"
#include "velmor_session.h"

using namespace velmor::console;

namespace {

// One upload of C:\UPLOAD\NEWS.TXT, and no further file.
void answerOneUpload(PtySession& s) {
    for (const char* line : {"Q0BOX", "", "", "INFO", "", "NEWS.TXT", "Neu", "N"}) {
        sendBytes(s, std::string(line) + "\r");
        ASSERT_TRUE(waitForQuiet(s)) << line;
    }
}

// A second run on a script that a live run writes is turned away before it takes the terminal,
// with one line that names the file the first run holds; the first run then finishes and its
// script takes its place.
TEST(VelmorScriptFile, ASecondRunOnOneScriptIsRefusedAndTheFirstFinishes) {
    ScratchDrive drive;
    drive.write("SP/Velmor.DO", "old\r\n");
    PtySession first, second;
    START_SESSION(first, velmorOn(drive));
    ASSERT_TRUE(waitForField(first, 4, 28));
    START_SESSION(second, velmorOn(drive));
    ASSERT_TRUE(waitForExit(second));
    EXPECT_EQ(exitCode(second), 1);
    const std::string root = drive.root.string();
    const passwd* me = getpwuid(geteuid());
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(second.output,
              "velmor: another run of velmor is writing this script: it holds the lock on " + root +
                  "/SP/Velmor.DO.$$$ (a file of user " + me->pw_name +
                  "); start again once it has ended\r\n");
    EXPECT_EQ(drive.read("SP/Velmor.DO"), "old\r\n");

    ASSERT_NO_FATAL_FAILURE(answerOneUpload(first));
    ASSERT_TRUE(waitForExit(first));
    EXPECT_EQ(exitCode(first), 0);
    EXPECT_NE(drive.read("SP/Velmor.DO").find("S INFO\r\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(drive.root / "SP" / "Velmor.DO.$$$"));
}

// The side file removed during the session: the report names the script, not the last upload,
// and standard error says that the script kept its place and its side file is gone.
TEST(VelmorScriptFile, ASideFileRemovedDuringTheRunIsAnErrorOfTheScript) {
    ScratchDrive drive;
    drive.write("SP/Velmor.DO", "old\r\n");
    PtySession s;
    START_SESSION(s, velmorOn(drive));
    ASSERT_NO_FATAL_FAILURE(answerUpToTheFileName(s));
    // The script is begun: whatever side file it has goes.
    for (const auto& entry : std::filesystem::directory_iterator(drive.root / "SP"))
        if (entry.path().extension() == ".$$$") std::filesystem::remove(entry.path());
    for (const char* line : {"NEWS.TXT", "Neu", "N"}) {
        sendBytes(s, std::string(line) + "\r");
        ASSERT_TRUE(waitForQuiet(s)) << line;
    }
    ASSERT_TRUE(waitForExit(s));
    EXPECT_EQ(exitCode(s), 1);
    EXPECT_TRUE(screenContains(s, "*** Datei C:\\SP\\Velmor.DO nicht vorhanden ***"))
        << s.output.substr(s.output.size() - 300);
    const std::string root = drive.root.string();
    const std::string line = "velmor: error 53: the script was not finished; " + root +
                             "/SP/Velmor.DO keeps its earlier content, and its side file " + root +
                             "/SP/Velmor.DO.$$$ vanished or was replaced during the run";
    EXPECT_NE(s.output.find(line + "\r\n"), std::string::npos)
        << s.output.substr(s.output.size() - 300);
    EXPECT_EQ(drive.read("SP/Velmor.DO"), "old\r\n");
    expectTerminalRestored(s);
}

} // namespace
