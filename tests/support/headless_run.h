// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whole runs of Velmor on the headless console.
#include <string>
#include <vector>

#include "console/console.h"
#include "state/state.h"

using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;
using namespace velmor::console;

struct HeadlessRun {
    int status = -1;         // exit status the program would end with
    Screen screen;           // the last screen
    int bells = 0;           // bells sounded
    RunState state;          // the state as the run left it
    std::string explanation; // the line standard error gets after an error report
};

// Keys from texts, each text typed and ended with Enter: answers({"Q0BOX", "Q0ABC"}).
std::vector<InputEvent> answers(const std::vector<std::string>& lines);
// Key lists one after another: joinKeys({answers({"", ""}), {pressed(keyEsc)}}).
std::vector<InputEvent> joinKeys(std::initializer_list<std::vector<InputEvent>> parts);

// Runs the program with SPDIR as it stands in the environment.
HeadlessRun runHeadless(const std::vector<InputEvent>& keys, const std::string& commandLine = "",
                        CalendarDate today = {2026, 12, 22});

// One screen row as text (code page 437 bytes), columns first..last.
std::string rowText(const Screen& s, int row, int first = 1, int last = screenColumns);
