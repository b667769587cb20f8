// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one line on standard error that ends a run.
#include <string>

namespace velmor::platform {

// Writes `line` and a line end to standard error. With `patienceMs` of 0 or more, a terminal that
// does not read (a frozen link) is waited for that long at most, so that a termination request
// still ends the program; below 0 the write waits as long as it takes.
void printMessageLine(const std::string& line, int patienceMs);

} // namespace velmor::platform
