// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the process gets from outside: command line, environment, date.
#include <string>

namespace velmor::platform {

struct CalendarDate {
    int year = 1970; // four digits
    int month = 1;   // 1-12
    int day = 1;     // 1-31
};

// Today's local date.
CalendarDate todayDate();

// The command-line text after the program name: the arguments joined with blanks, as code page 437.
std::string commandLineText(int argc, char** argv);

// An environment variable as code page 437; empty when unset.
std::string environmentText(const char* name);

// The folder with the example VELMOR.INI that comes with Velmor, ending in "/": beside an installed
// program (PREFIX/share/doc/velmor/examples/ for PREFIX/bin/velmor), else in the sources of a
// program run from its build folder. Empty when neither holds one.
std::string exampleConfigFolder();

// Takes the character set and the rest of the locale from the environment; where it names a
// UTF-8 locale that is not installed, the character set is C.UTF-8's. True when the character set
// is UTF-8.
bool takeLocale();

} // namespace velmor::platform
