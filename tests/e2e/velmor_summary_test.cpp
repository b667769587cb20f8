// SPDX-License-Identifier: GPL-3.0-or-later
// The run summary as the real program leaves it on the exit screen: rows 13-16 cell for cell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pty_session.h"
#include "velmor_session.h"

using namespace velmor::console;

namespace {

// One UTF-8 glyph a cell.
std::vector<std::string> glyphsOf(const std::string& utf8) {
    std::vector<std::string> glyphs;
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t end = i + 1;
        while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
            ++end;
        glyphs.push_back(utf8.substr(i, end - i));
        i = end;
    }
    return glyphs;
}

// Three problems: row 15 the count and the first, row 16 the second and the command for the rest.
TEST(VelmorSummary, ExitScreenRowsCellForCell) {
    ScratchDrive drive; // C:\UPLOAD\news.txt holds 13 bytes
    PtySession s;
    START_SESSION(s, velmorOn(drive));
    ASSERT_TRUE(waitForField(s, 4, 28));
    // A file that is there, one that is not, a binary series of no parts, and one without title.
    for (const char* line :
         {"Q0BOX", "",  "",         "INFO", "",  "NEWS.TXT", "Neu",  "J", "J",
          "INFO",  "",  "NOPE.TXT", "Weg",  "J", "J",        "INFO", "",  "TOOL.B01",
          "0",     "J", "J",        "INFO", "",  "NEWS.TXT", "",     "N"}) {
        sendBytes(s, std::string(line) + "\r");
        ASSERT_TRUE(waitForQuiet(s)) << line;
    }
    ASSERT_TRUE(waitForExit(s));
    EXPECT_EQ(exitCode(s), 3) << "the script is complete, the check found problems";
    // 2 x 13 bytes: one frame each, 66 bytes on air, 528 bits: 0.44 s and 0.055 s, rounded down.
    const std::string rows[] = {
        "C:\\SP\\Velmor.DO: 3 Sendebl\u00f6cke, 3 Uploads, 1 Empf\u00e4nger",
        "Zu senden: 26 Bytes, mindestens 0,4 s bei 1200 Bd, 0,05 s bei 9600 Bd",
        "3 Probleme: C:\\UPLOAD\\NOPE.TXT: fehlt (Block 2 S INFO)",
        "C:\\...\\TOOL.B01: Upload ohne Teile \u00fcbersprungen; 1 weiteres: velmor --check",
    };
    for (int i = 0; i < 4; ++i) {
        const int row = 13 + i;
        std::vector<std::string> expected(4, " ");
        for (const std::string& glyph : glyphsOf(rows[i]))
            expected.push_back(glyph);
        expected.resize(80, " ");
        for (int column = 1; column <= 80; ++column) {
            SCOPED_TRACE("row " + std::to_string(row) + ", column " + std::to_string(column));
            const PtyCell cell = ptyCell(s, row, column);
            EXPECT_EQ(cell.glyph, expected[column - 1]);
            EXPECT_EQ(cell.bg, 7) << "light grey";
            if (expected[column - 1] != " ") {
                EXPECT_EQ(cell.fg, 4) << "blue";
            }
            EXPECT_FALSE(cell.bold || cell.blink || cell.reverse);
        }
    }
    expectTerminalRestored(s);
}

} // namespace
