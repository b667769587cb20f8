// SPDX-License-Identifier: GPL-3.0-or-later
// The information screen at the end of a run tells the operator the licence terms.
#include <gtest/gtest.h>

#include <utility>

#include "headless_run.h"
#include "run/run.h"
#include "sp_drive.h"

using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;
using namespace velmor::run;

namespace {

using EndingFixture = SpDriveTest;

TEST_F(EndingFixture, InformationScreenStatesTheGplTermsInGerman) {
    tmp.write("SP/VELMOR.INI", "Q0MB;COL2;COL3;COL4;COL5;COL6\r\n");
    const HeadlessRun run =
        runHeadless(answers({"Q0MB", "Q0ABC", "", "INFO", "", "A.TXT", "Neues", "N"}));
    ASSERT_EQ(run.status, 3) << "the script names files that are not there";
    // Code page 437: \x84 is a-umlaut. Each line stands from column 5 and fits by column 80.
    const char* const terms[] = {
        "Velmor ist freie Software unter der GNU General Public License, Version 3",
        "oder jeder sp\x84teren Version. Es darf nach deren Bedingungen weitergegeben",
        "und ver\x84ndert werden. Velmor kommt ohne jede Gew\x84hrleistung.",
    };
    for (int i = 0; i < 3; ++i) {
        const int row = 8 + i;
        SCOPED_TRACE(row);
        const std::string text = terms[i];
        EXPECT_EQ(rowText(run.screen, row, 1, 4), "    ");
        EXPECT_EQ(rowText(run.screen, row, 5), text + std::string(76 - text.size(), ' '));
        EXPECT_EQ(cellAt(run.screen, row, 5).fg, 1);
        EXPECT_EQ(cellAt(run.screen, row, 5).bg, 7);
    }
}

// The exit screen names the command that lists every problem; typed into a shell as shown, it
// must reach the same script.
TEST(CheckCommand, AsTheShellTakesIt) {
    const std::pair<const char*, const char*> cases[] = {
        {"Velmor.DO", "velmor --check"},
        {"NEWS.DO", "velmor --check NEWS.DO"},
        {"SUB\\X.DO", "velmor --check 'SUB\\X.DO'"},
        {"-X.DO", "velmor --check -- -X.DO"},
        {"A&B.DO", "velmor --check 'A&B.DO'"},
        {"O'K.DO", "velmor --check 'O'\\''K.DO'"},
        {"-$X.DO", "velmor --check -- '-$X.DO'"},
        {"\x84.DO", "velmor --check '\x84.DO'"},
    };
    for (const auto& [name, command] : cases)
        EXPECT_EQ(checkCommand(name), command) << name;
}

} // namespace
