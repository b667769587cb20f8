// SPDX-License-Identifier: GPL-3.0-or-later
// Every field holds what is typed inside its own cells: 255 characters leave the frame, the
// panel and the rows under the field as they were, and the next upload starts on clean fields.
#include <gtest/gtest.h>

#include <string>

#include "pty_session.h"
#include "velmor_session.h"

using namespace velmor::console;

namespace {

struct Area {
    int row;
    int first; // columns first..last
    int last;
};

// Every cell outside `area` as `before` showed it.
std::string cellsChangedOutside(const Screen& before, const Screen& now, Area area) {
    std::string changed;
    for (int row = 1; row <= screenRows; ++row)
        for (int column = 1; column <= screenColumns; ++column) {
            if (row == area.row && column >= area.first && column <= area.last) continue;
            if (!(cellAt(before, row, column) == cellAt(now, row, column)))
                changed += std::to_string(row) + "," + std::to_string(column) + " ";
        }
    return changed;
}

std::string longText(char first) {
    std::string text;
    for (int i = 0; i < 255; ++i)
        text += static_cast<char>(first + i % 10);
    return text;
}

// Types 255 characters at the field and holds the screen against what it showed before; Esc
// then takes them back unless `keep`, and `answer` and Enter follow.
void typeLongAnswer(PtySession& s, Area field, char first, const std::string& answer,
                    bool keep = false) {
    SCOPED_TRACE("field at row " + std::to_string(field.row) + ", column " +
                 std::to_string(field.first));
    ASSERT_TRUE(waitForField(s, field.row, field.first));
    const Screen before = ptyScreen(s);
    sendBytes(s, longText(first));
    ASSERT_TRUE(waitForField(s, field.row, field.last + 1)) << "the cursor after the field";
    EXPECT_EQ(cellsChangedOutside(before, ptyScreen(s), field), "");
    EXPECT_EQ(cellsText(s, field.row, field.first, field.last),
              longText(first).substr(255 - (field.last - field.first + 1)));
    if (!keep) {
        sendBytes(s, "\x1b"); // alone: with a letter after it, it would be an Alt chord
        ASSERT_TRUE(waitForField(s, field.row, field.first));
    }
    sendBytes(s, answer + "\r");
    ASSERT_TRUE(waitForQuiet(s));
}

} // namespace

TEST(VelmorFields, TwoHundredFiftyFiveCharactersStayInEachField) {
    ScratchDrive drive;
    drive.write("UPLOAD/notes.xyz", "notes\r\n");
    drive.write("UPLOAD/tool.b01", "part one");
    PtySession s;
    START_SESSION(s, velmorOn(drive));
    ASSERT_TRUE(waitForField(s, 4, 28));
    const Screen form = ptyScreen(s);

    typeLongAnswer(s, {4, 28, 40}, 'A', "Q0BOX");
    typeLongAnswer(s, {4, 64, 76}, 'A', "Q0ABC");
    typeLongAnswer(s, {6, 28, 58}, 'A', "");
    typeLongAnswer(s, {8, 28, 40}, 'A', "INFO");
    const std::string routing = longText('A'), title = longText('0');
    typeLongAnswer(s, {10, 28, 40}, 'A', "", true);
    EXPECT_EQ(cellsText(s, 10, 28, 41), routing.substr(0, 13) + " ") << "its beginning, kept";
    typeLongAnswer(s, {12, 28, 58}, 'A', "NOTES.XYZ");
    typeLongAnswer(s, {14, 28, 58}, '0', "", true);
    EXPECT_EQ(cellsText(s, 14, 28, 59), title.substr(0, 31) + " ");
    typeLongAnswer(s, {16, 28, 28}, 'A', "T");
    typeLongAnswer(s, {20, 28, 28}, 'A', "J");
    typeLongAnswer(s, {20, 28, 28}, 'A', "J"); // gleiches Verzeichnis

    // The next upload: every field of rows 8-20 as on the fresh form, the panel empty; row 20
    // names K and L now that there is an upload.
    ASSERT_TRUE(waitForField(s, 8, 28));
    const Screen next = ptyScreen(s);
    for (int row = 7; row <= 22; ++row)
        for (int column = 1; column <= screenColumns; ++column)
            if (row != 20 || column < 43 || column > 57) {
                EXPECT_EQ(cellAt(next, row, column), cellAt(form, row, column))
                    << row << "," << column;
            }
    EXPECT_EQ(cellsText(s, 20, 42, 59), " (K)orr. (L)iste  ");
    answer(s, "INFO", ": INFO");
    sendBytes(s, "\r");
    ASSERT_TRUE(waitForQuiet(s));
    typeLongAnswer(s, {12, 28, 58}, 'A', "TOOL.B01");
    typeLongAnswer(s, {18, 28, 29}, '0', "3");
    typeLongAnswer(s, {20, 28, 28}, 'A', "N");
    ASSERT_TRUE(waitForText(s, "Velmor.DO: "));

    // The long answers reach the script as typed.
    const std::string script = drive.read("SP/Velmor.DO");
    EXPECT_NE(script.find("S INFO @ " + routing + "\r\n!!1Titel:\r\n" + title + "\r\n"),
              std::string::npos);
    EXPECT_NE(script.find("!!!C:\\UPLOAD\\NOTES.XYZ \\Z\\r\r\n"), std::string::npos);
    EXPECT_NE(script.find("\r\nTOOL.B03/ 3\r\n"), std::string::npos);
    sendBytes(s, "\r");
    ASSERT_TRUE(waitForExit(s));
}
