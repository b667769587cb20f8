// SPDX-License-Identifier: GPL-3.0-or-later
#include "terminfo.h"

#include <fcntl.h>
#include <unistd.h>

// term.h names every capability as a macro; it stays inside this file.
#include <curses.h>
#include <term.h>

std::string terminfoString(const std::string& term, const std::string& name) {
    // setupterm only asks the descriptor for its size; no terminal is touched.
    const int nowhere = open("/dev/null", O_RDWR | O_CLOEXEC);
    int error = 0;
    const bool loaded = setupterm(term.c_str(), nowhere, &error) == OK;
    if (nowhere >= 0) close(nowhere);
    if (!loaded) return "";
    const char* text = tigetstr(name.c_str());
    const std::string found =
        text == nullptr || text == reinterpret_cast<const char*>(-1) ? "" : text;
    del_curterm(cur_term);
    return found;
}
