// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a terminal type's terminfo entry says, read in the test process: the key sequences a real
// terminal of that type sends.
#include <string>

// The string capability `name` ("kf1", "kLFT5") of terminal type `term`; empty when the entry
// lacks it or the type is unknown.
std::string terminfoString(const std::string& term, const std::string& name);
