// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "fields/fields.h"
#include "form/form.h"
#include "support/golden.h"
#include "support/headless_run.h"

using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;
using namespace velmor::console;
using namespace velmor::fields;
using namespace velmor::form;

namespace {

namespace fs = std::filesystem;

// VELMOR_UPDATE_GOLDEN=1 rewrites the golden screens from the drawing.
void expectGolden(const std::string& name, const std::string& actual) {
    const fs::path path = goldenPath("form", name);
    const char* update = std::getenv("VELMOR_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is opened again for reading below. Binary mode keeps line ends from
        // being translated, so the comparison is byte for byte.
        std::ofstream(path, std::ios::binary) << actual;
        std::cout << "rewrote " << path << "\n";
    }
    std::ifstream in(path, std::ios::binary);
    // A fatal assertion returns from this helper only; the calling test goes on with its own
    // checks.
    ASSERT_TRUE(in) << path << " is missing; run with VELMOR_UPDATE_GOLDEN=1";
    std::ostringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(actual, expected.str()) << "golden screen " << path;
}

// The texts are shorter than, equal to and longer than the 12 cells of a key. The index is the
// key's number, with 10 for the one labelled F0.
void fillKeys(RunState& state) {
    state.softKeys.texts[2] = "Hallo";           // 5: padded to 12 cells
    state.softKeys.texts[3] = "Q0ABC @ Q0BX";    // 12: fills the cell
    state.softKeys.texts[4] = "Vy 73 es 55 gn";  // 14: cut to 12
    state.softKeys.texts[6] = "de Q0ABC k 73 ."; // 15: cut to 12
    state.softKeys.texts[10] = "ALL";            // under the label "F0="
}

// The form shows the date, so a fixed one keeps the golden screens stable. No keys are queued
// because drawing reads none. screen() returns a reference and follows later drawing.
class MainForm : public testing::Test {
  protected:
    void SetUp() override { openHeadlessConsole({}, CalendarDate{2026, 12, 22}); }
    void TearDown() override { closeConsole(); }
    const Screen& screen() { return consoleScreen(); }
};

TEST_F(MainForm, WithoutLegendMatchesGoldenScreen) {
    RunState state;
    fillKeys(state); // texts alone do not show a legend
    drawMainForm(state, false);
    expectGolden("mainform_plain.txt", describeRows(screen(), 1, screenRows));
    // Row 24 was filled to its end without scrolling; the colour is left at 14/1.
    EXPECT_EQ(screen().row, 24);
    // Column 81 is one past the last cell: the cursor waits there, and wrapping at once would have
    // scrolled the form and lost the corner checked next.
    EXPECT_EQ(screen().column, 81);
    EXPECT_EQ(cellAt(screen(), 1, 1).ch, 0xC9);
    EXPECT_EQ(screen().fg, 14);
    EXPECT_EQ(screen().bg, 1);
}

TEST_F(MainForm, WithLegendMatchesGoldenScreen) {
    RunState state;
    fillKeys(state);
    drawMainForm(state, true);
    expectGolden("mainform_legend.txt", describeRows(screen(), 1, screenRows));
    EXPECT_EQ(screen().fg, 14);
    EXPECT_EQ(screen().bg, 1);
}

TEST_F(MainForm, FieldsAndPanelLieWhereTheFormDrawsThem) {
    drawMainForm(RunState{}, false);
    std::vector<FormField> fields = {field::mailbox, field::ownCall, field::directory};
    fields.insert(fields.end(), std::begin(uploadFields), std::end(uploadFields));
    for (const FormField& f : fields) {
        SCOPED_TRACE(testing::Message() << "row " << f.row << ", column " << f.column);
        const int last = f.column + f.width - 1;
        // The underscores must fill the declared width exactly; the two checks after this one make
        // sure that the drawn run does not go on to the left or right.
        EXPECT_EQ(rowText(screen(), f.row, f.column, last), fieldUnderscores(f));
        EXPECT_NE(cellAt(screen(), f.row, f.column - 1).ch, '_');
        EXPECT_NE(cellAt(screen(), f.row, last + 1).ch, '_');
    }
    // The panel: its cells with a blank column either side, inside the frame.
    const int last = filePanel::column + filePanel::width - 1;
    for (int row = filePanel::topRow; row <= filePanel::bottomRow; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(rowText(screen(), row, filePanel::column - 1, last + 1),
                  std::string(filePanel::width + 2, ' '));
        // 0xBA is the vertical double line of the DOS character set, expected just outside the
        // blank columns.
        EXPECT_EQ(cellAt(screen(), row, filePanel::column - 2).ch, 0xBA);
        EXPECT_EQ(cellAt(screen(), row, last + 2).ch, 0xBA);
    }
    // The label has 25 characters and ends in column 27, so the answer can follow in column 28.
    EXPECT_EQ(rowText(screen(), questionLabelRow, questionLabelColumn, 27),
              "noch eine Datei senden : ");
}

// Dates are given as year, month, day and shown the other way round with two digits each: {1993,
// 3, 5} becomes 05.03.93. The fixture is not used because every case needs a console with its own
// date.
TEST(MainFormDate, DayMonthAndYearWithLeadingZeros) {
    struct Case {
        CalendarDate date;
        std::string shown;
    };
    for (const Case& c : {Case{{2000, 1, 1}, "01.01.00"}, Case{{1993, 3, 5}, "05.03.93"},
                          Case{{2009, 11, 30}, "30.11.09"}}) {
        openHeadlessConsole({}, c.date);
        drawMainForm(RunState{}, false);
        EXPECT_EQ(rowText(consoleScreen(), 2, 71, 78), c.shown);
        closeConsole();
    }
}

TEST_F(MainForm, ControlBytesInAKeyTextShowAsGlyphs) {
    RunState state;
    // Split in two because the C of Clr is a hex digit and would be taken into the escape.
    state.softKeys.texts[1] = "\x0C"
                              "Clr";      // form feed would clear the form
    state.softKeys.texts[10] = "\tA\x0B"; // a tab past column 80 would scroll
    drawMainForm(state, true);
    // The corner is still in place, so the form was neither cleared nor scrolled by the key texts.
    EXPECT_EQ(cellAt(screen(), 1, 1).ch, 0xC9);
    EXPECT_EQ(rowText(screen(), 2, 2, 13), " Velmor 2.7 ");
    EXPECT_EQ(rowText(screen(), 23, 2, 16), "F1=\x0C"
                                            "Clr        ");
    // Three label columns and 12 text cells fill columns 65 to 79; column 80 lies outside the key
    // and keeps background 1.
    EXPECT_EQ(rowText(screen(), 24, 65, 80), "F0=\tA\x0B          ");
    EXPECT_EQ(cellAt(screen(), 24, 80).bg, 1);
    EXPECT_EQ(cellAt(screen(), 24, 79).bg, 3);
}

TEST_F(MainForm, ClearEntryFieldsRewritesOnlyTheFieldWidths) {
    RunState state;
    drawMainForm(state, false);
    // This is a copy, not a reference: it is edited by hand into the expected result while the
    // real screen is written to.
    Screen expected = screen();

    // What a run leaves on the form: header fields, a panel entry and the entries of one upload,
    // the recipient 20 characters long.
    struct Write {
        int row, column;
        std::string text;
        bool stays; // outside the entry fields of rows 8-20
    };
    // The recipient's 20 characters run from column 28 to 47, but its field ends at column 40, so
    // the last seven lie outside and must survive.
    const Write writes[] = {
        {4, 28, "Q0BOX", true},
        {6, 28, "D:\\UPLOAD\\", true},
        {9, 62, "BILD.7PL", true},
        {8, 28, "ABCDEFGHIJKLM1234567", false},
        {10, 28, "Q0BOX", false},
        {12, 28, "D:\\UPLOAD\\BILD.7PL", false},
        {14, 28, "Bild vom Fieldday", false},
        {16, 28, "B", false},
        {18, 28, "12", false},
        {20, 28, "J", false},
    };
    // Differs from the 14 on 1 checked at the end, so clearEntryFields has to set the colour
    // itself.
    setColor(15, 1);
    for (const Write& w : writes) {
        setCursor(w.row, w.column);
        printText(w.text);
        if (w.stays)
            for (std::size_t i = 0; i < w.text.size(); ++i)
                cellAt(expected, w.row, w.column + static_cast<int>(i)) =
                    Cell{static_cast<unsigned char>(w.text[i]), 15, 1};
    }
    // Puts the surviving digits into the expected screen: column 41 gets 1, column 47 gets 7.
    for (int c = 41; c <= 47; ++c)
        cellAt(expected, 8, c) = Cell{static_cast<unsigned char>('1' + c - 41), 15, 1};

    clearEntryFields();
    // Comparing all rows also catches changes outside the fields, such as a wiped panel entry or
    // header field.
    EXPECT_EQ(describeRows(screen(), 1, screenRows), describeRows(expected, 1, screenRows));
    EXPECT_EQ(rowText(screen(), 8, 28, 47), "_____________1234567");
    EXPECT_EQ(screen().fg, 14);
    EXPECT_EQ(screen().bg, 1);
}

} // namespace
