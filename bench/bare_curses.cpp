// SPDX-License-Identifier: GPL-3.0-or-later
// The least a curses program does: start, draw an empty screen, end. The start-up benchmark's
// peer; with --locale it first takes the locale, as a program drawing UTF-8 glyphs must.
#include <clocale>
#include <cstring>
#include <ncursesw/curses.h>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--locale") == 0) std::setlocale(LC_ALL, "");
    initscr();
    refresh();
    endwin();
    return 0;
}
