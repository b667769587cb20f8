// SPDX-License-Identifier: GPL-3.0-or-later
// velmor [script name]: prepares the command script that SP runs to send uploads to a mailbox.
#include <cstdio>
#include <cstdlib>

#include "console/console.h"
#include "platform/environment.h"
#include "platform/paths.h"
#include "run/run.h"

int main(int argc, char** argv) {
    // Problems found before the screen opens go to standard error, one line each.
    const char* drives = std::getenv("VELMOR_DRIVES");
    DriveMap map;
    std::string badEntry;
    if (!parseDriveMap(drives ? drives : "", map, badEntry)) {
        // The entry comes from outside: no control byte may reach the terminal.
        for (char& c : badEntry)
            if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
        std::fprintf(stderr, "velmor: VELMOR_DRIVES: malformed entry \"%s\"\n", badEntry.c_str());
        return 1;
    }
    setDriveMap(map);

    std::string problem;
    if (!openTerminalConsole(problem)) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    RunState state;
    std::string explanation;
    int status = runWithTrap(state, commandLineText(argc, argv), explanation);
    closeConsole();
    // Below the last screen, once the terminal is as it was found.
    if (!explanation.empty()) std::fprintf(stderr, "%s\n", explanation.c_str());
    return status;
}
