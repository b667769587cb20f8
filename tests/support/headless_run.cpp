// SPDX-License-Identifier: GPL-3.0-or-later
#include "headless_run.h"

#include "run/run.h"

using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;
using namespace velmor::console;
using namespace velmor::run;

// Builds key lists, plays them through a whole program run on a headless console, and gathers what
// the run leaves for a test to check.
std::vector<InputEvent> answers(const std::vector<std::string>& lines) {
    std::vector<InputEvent> keys;
    for (const std::string& line : lines) {
        std::vector<InputEvent> typed = typedKeys(line);
        keys.insert(keys.end(), typed.begin(), typed.end());
        // Enter follows even an empty text, so two empty texts press it twice.
        keys.push_back(pressed(keyEnter));
    }
    return keys;
}

std::vector<InputEvent> joinKeys(std::initializer_list<std::vector<InputEvent>> parts) {
    std::vector<InputEvent> keys;
    for (const std::vector<InputEvent>& part : parts)
        keys.insert(keys.end(), part.begin(), part.end());
    return keys;
}

HeadlessRun runHeadless(const std::vector<InputEvent>& keys, const std::string& commandLine,
                        CalendarDate today) {
    HeadlessRun run;
    // All keys go in up front, because runWithTrap returns only when the run is over.
    openHeadlessConsole(keys, today);
    run.status = runWithTrap(run.state, commandLine, run.explanation);
    // Screen and bells are read while the console is still open.
    run.screen = consoleScreen();
    run.bells = bellCount();
    closeConsole();
    return run;
}

std::string rowText(const Screen& s, int row, int first, int last) {
    std::string text;
    // Both ends count: columns 1 to 3 give three characters.
    for (int column = first; column <= last; ++column)
        text += static_cast<char>(cellAt(s, row, column).ch);
    return text;
}
