// SPDX-License-Identifier: GPL-3.0-or-later
// Line input on the headless console under any key sequence.
#include <cstdint>
#include <vector>

#include "console/console.h"
#include "fuzz_support.h"
#include "platform/error.h"

using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::console;

namespace {

constexpr std::size_t maxInput = 255;

void checkCursor() {
    const Screen& s = consoleScreen();
    check(s.row >= 1 && s.row <= screenRows, "the cursor row stays on the screen");
    check(s.column >= 1 && s.column <= screenColumns + 1, "the cursor column stays on the screen");
}

// Two bytes a key: a character, or NUL and a scan code. Enter, Ctrl+C and the rest keep their
// scan codes, as the terminal delivers them.
std::vector<InputEvent> keysOf(const std::uint8_t* data, std::size_t size) {
    std::vector<InputEvent> keys;
    for (std::size_t i = 0; i + 2 <= size; i += 2) {
        if (data[i] == 0) {
            keys.push_back(pressed(extendedKey(data[i + 1])));
        } else {
            const std::vector<InputEvent> typed =
                typedKeys(std::string(1, static_cast<char>(data[i])));
            keys.insert(keys.end(), typed.begin(), typed.end());
        }
    }
    return keys;
}

// A field's text stays in its cells: nothing else on the screen changes (row 25 holds the
// Ctrl+T line of function-key texts).
void checkOutsideField(const Screen& before, int row, int column, int width) {
    const Screen& s = consoleScreen();
    for (int r = 1; r < screenRows; ++r)
        for (int c = 1; c <= screenColumns; ++c)
            if (r != row || c < column || c >= column + width)
                check(cellAt(s, r, c) == cellAt(before, r, c), "a field writes only its cells");
}

} // namespace

// Input: the row and column where the input starts (the row's byte also gives a field width,
// 0 for a line that runs on), then the keys.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int row = 1 + data[0] % screenRows;
    const int column = 1 + data[1] % screenColumns;
    const int width = data[0] / screenRows * 5;
    openHeadlessConsole(keysOf(data + 2, size - 2), CalendarDate{2026, 12, 22});
    assignSoftKey(1, "ABCDEFGHIJKLMNO");
    assignSoftKey(2, " ");
    assignSoftKey(10, "$$LISTE.TXT");
    try {
        for (;;) {
            setColor(15, 1);
            setCursor(row, column);
            const Screen before = consoleScreen();
            const std::string text = readLine({}, width);
            check(text.size() <= maxInput, "line input holds at most 255 characters");
            checkCursor();
            if (width > 0) checkOutsideField(before, row, column, width);
        }
    } catch (const RunError& e) {
        check(e.ending == Ending::interrupted, "only running out of keys ends the input");
    }
    checkCursor();
    closeConsole();
    return 0;
}
