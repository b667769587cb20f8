// SPDX-License-Identifier: GPL-3.0-or-later
// Where the terminal cannot hide the cursor (no civis), it stands where it misleads no one: on the
// picker's highlighted cell, and at row 25, column 1 on a screen that waits for nothing typed.
#include <gtest/gtest.h>

#include "pty_session.h"
#include "velmor_session.h"

using namespace velmor::console;

namespace {

bool cursorAt(const PtySession& s, int row, int column) {
    const PtyCursor cursor = ptyCursor(s);
    return cursor.row == row && cursor.column == column;
}

} // namespace

TEST(VelmorCursor, WithoutCivisItStandsOnThePickersHighlight) {
    for (const char* term : {"vt100", "ansi", "xterm-mono"}) {
        SCOPED_TRACE(term);
        ScratchDrive drive;
        drive.write("UPLOAD/zwei.txt", "2\r\n");
        PtySession s;
        START_SESSION(s, velmorOn(drive, term));
        ASSERT_NO_FATAL_FAILURE(answerUpToTheFileName(s));
        pressKey(s, VTERM_KEY_ENTER); // no file name: the picker
        ASSERT_TRUE(waitForText(s, "NEWS.TXT"));
        ASSERT_TRUE(waitForQuiet(s));
        EXPECT_TRUE(cursorAt(s, 8, 62)) << ptyCursor(s).row << "," << ptyCursor(s).column;
        pressKey(s, VTERM_KEY_DOWN);
        ASSERT_TRUE(waitForQuiet(s));
        EXPECT_TRUE(cursorAt(s, 9, 62)) << ptyCursor(s).row << "," << ptyCursor(s).column;
    }
}
