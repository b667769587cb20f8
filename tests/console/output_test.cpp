// SPDX-License-Identifier: GPL-3.0-or-later
// The console's output services on the headless console.
#include <functional>

#include <gtest/gtest.h>

#include "console/console.h"
#include "headless_run.h"
#include "platform/error.h"

using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::console;

namespace {

// Returns the code of the RunError that the action throws, or 0 when it returns normally, so 0
// stands for "no error" in the checks below. An exception of another type is not caught here and
// fails the test by itself.
int errorCodeOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const RunError& e) {
        EXPECT_EQ(e.ending, Ending::error);
        return e.code;
    }
    return 0;
}

class ConsoleOutput : public testing::Test {
  protected:
    // Each test gets a freshly opened console and closes it again, so colours, cursor and bell
    // count do not carry over. The date is fixed to keep runs repeatable.
    void SetUp() override { openHeadlessConsole({}, {1994, 3, 5}); }
    void TearDown() override { closeConsole(); }
};

} // namespace

TEST_F(ConsoleOutput, PrintNumberWritesSignPlaceDigitsAndOneBlank) {
    const std::pair<int, const char*> cases[] = {
        {53, " 53 "}, {-7, "-7 "}, {0, " 0 "}, {32767, " 32767 "}, {-32768, "-32768 "}};
    for (const auto& [number, text] : cases) {
        setCursor(1, 1);
        // Ten blanks wipe the previous case, because the check below compares ten cells and must
        // see only the current number.
        printText("          ");
        setCursor(1, 1);
        printNumber(number);
        // The expected text is padded to ten cells: " 53 " becomes itself plus six blanks. The
        // cursor must then stand at 1 + 4 = 5.
        EXPECT_EQ(rowText(consoleScreen(), 1, 1, 10), (text + std::string(10, ' ')).substr(0, 10));
        EXPECT_EQ(consoleScreen().column, 1 + static_cast<int>(std::string(text).size()));
    }
}

TEST_F(ConsoleOutput, ArgumentsOutOfRangeAreErrorFive) {
    // Every action puts one argument a single step outside its range, for example row 26 or column
    // 81.
    const std::function<void()> cases[] = {
        [] { setColor(32, 0); },     [] { setColor(-1, 0); },       [] { setColor(0, 16); },
        [] { setColor(0, -1); },     [] { setCursor(0, 1); },       [] { setCursor(26, 1); },
        [] { setCursor(1, 0); },     [] { setCursor(1, 81); },      [] { printNumber(32768); },
        [] { printNumber(-32769); }, [] { assignSoftKey(0, "A"); }, [] { assignSoftKey(11, "A"); },
    };
    for (const auto& action : cases)
        EXPECT_EQ(errorCodeOf(action), 5);
    // The limits themselves are fine.
    EXPECT_EQ(errorCodeOf([] {
                  setColor(31, 15);
                  setColor(0, 0);
                  setCursor(25, 80);
                  setCursor(1, 1);
                  assignSoftKey(1, "");
                  assignSoftKey(10, "");
              }),
              0);
    EXPECT_EQ(consoleScreen().row, 1);
}

TEST_F(ConsoleOutput, PrintLineEndsTheLineAndClearScreenUsesTheCurrentColour) {
    setColor(14, 1);
    setCursor(3, 5);
    printLine("Box");
    EXPECT_EQ(rowText(consoleScreen(), 3, 5, 7), "Box");
    EXPECT_EQ(cellAt(consoleScreen(), 3, 5), (Cell{'B', 14, 1}));
    EXPECT_EQ(consoleScreen().row, 4);
    EXPECT_EQ(consoleScreen().column, 1);

    // Background 11 is stored as 11 - 8 = 3, while foreground 16 is kept as it is.
    setColor(16, 11);
    clearScreen();
    EXPECT_EQ(cellAt(consoleScreen(), 25, 80), (Cell{' ', 16, 3}));
    EXPECT_EQ(cellAt(consoleScreen(), 3, 5), (Cell{' ', 16, 3}));
    EXPECT_EQ(consoleScreen().row, 1);
    EXPECT_EQ(consoleScreen().column, 1);
}

TEST_F(ConsoleOutput, BellCodesInATextSoundTheBell) {
    // The literal is split because b is a hex digit: unsplit, the escape would read on as \x07b.
    printText("a\x07"
              "b\x07");
    EXPECT_EQ(bellCount(), 2);
    EXPECT_EQ(rowText(consoleScreen(), 1, 1, 3), "ab ");
}

// No fixture here, because each case has to open the console with its own date and close it before
// the next one.
TEST(ConsoleDate, IsMonthDayYearWithLeadingZeros) {
    const std::pair<CalendarDate, const char*> cases[] = {{{1994, 3, 5}, "03-05-1994"},
                                                          {{2026, 12, 22}, "12-22-2026"},
                                                          {{2000, 1, 31}, "01-31-2000"}};
    for (const auto& [date, text] : cases) {
        openHeadlessConsole({}, date);
        EXPECT_EQ(currentDate(), text);
        closeConsole();
    }
}
