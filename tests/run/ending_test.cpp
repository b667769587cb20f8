// SPDX-License-Identifier: GPL-3.0-or-later
// The information screen at the end of a run tells the operator the licence terms.
#include <gtest/gtest.h>

#include "headless_run.h"
#include "sp_drive.h"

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

} // namespace
