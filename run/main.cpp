// SPDX-License-Identifier: GPL-3.0-or-later
// velmor [--] [script name]: prepares the command script that SP runs to send uploads to a mailbox.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>

#include "check/limits.h"
#include "console/console.h"
#include "core/text.h"
#include "platform/cp437.h"
#include "platform/environment.h"
#include "platform/message.h"
#include "platform/outfile.h"
#include "platform/paths.h"
#include "run/run.h"

namespace velmor::run {
using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;
using namespace velmor::console;
using namespace velmor::check;

namespace {

// "user NAME" (or "user 1234") of the file at `path`, for the line that turns a run away.
std::string ownerOf(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return "an unknown user";
    if (const passwd* user = getpwuid(st.st_uid)) return std::string("user ") + user->pw_name;
    return "user " + std::to_string(st.st_uid);
}

const char usageText[] =
    "Usage: velmor [--] [SCRIPT]\n"
    "       velmor --check [SCRIPT]\n"
    "       velmor -h | --help | --version\n"
    "\n"
    "Velmor fills in one form in the terminal and writes the command script SCRIPT\n"
    "(default Velmor.DO; a name given is upper-cased) into SP's folder; the DOS\n"
    "packet terminal SP runs it later. A script name that begins with \"-\" goes\n"
    "after \"--\".\n"
    "\n"
    "After each upload, \"noch eine Datei senden\" takes J, N, K or L. K takes the\n"
    "upload just written back out of the script and asks it again from the\n"
    "recipient on, each field showing what it held (Enter keeps it, Esc erases it).\n"
    "L lists the run's uploads in the panel: Up, Down, PgUp and PgDn choose one,\n"
    "Enter asks it again as K does (its new blocks take its old ones' place), Del\n"
    "takes it out of the script, Esc goes back to the question. Where an upload has\n"
    "problems, the panel on the right shows how many and the first. K, Enter and\n"
    "Del cannot change what went straight to a FIFO or a device. A list\n"
    "file or 7PLUS file that cannot be opened does not end the run: its field says\n"
    "why and asks again. After a list file the form shows how many calls it gave.\n"
    "\n"
    "The exit screen, and --check without a terminal, check the script: missing or\n"
    "unreadable files, a text with a line beginning /EX or /AB, a Ctrl+Z or Ctrl+X\n"
    "inside, a Ctrl+A at a line's start, a line ending in NNNN or ***END, a first R:\n"
    "line (a mailbox on the way ends, aborts or holds the message there), damaged\n"
    "7PLUS parts and series, a 7PLUS part sent as binary, NUL and control bytes in a\n"
    "text, empty or one-character titles, files above the size limit, recipients\n"
    "with a dot, routes too long, recipients and titles above their limits. Uploads\n"
    "the run skipped (a part count of 0) only the exit screen knows: the script\n"
    "cannot show them.\n"
    "\n"
    "Environment:\n"
    "  SPDIR          SP's folder as SP sees it, e.g. C:\\SP; VELMOR.INI is read\n"
    "                 there and the script written there\n"
    "  VELMOR_DRIVES  the DOS emulator's drives and their Linux folders,\n"
    "                 e.g. C=/home/op/dos;D=/mnt/pr (the first is the current drive)\n"
    "  VELMOR_LIMITS  what the mailbox takes: size=N (bytes of a message, default\n"
    "                 99999), recipient=N (characters, default 6), title=N\n"
    "                 (characters, default 59), e.g. size=150000,recipient=8\n"
    "\n"
    "Exit status: 0 the script is complete and the check found nothing; 3 it is\n"
    "complete, but the check found a problem, was stopped or could not read the\n"
    "script back (a FIFO); 1 an error report, or\n"
    "a problem found before the screen opens (one line on standard error);\n"
    "130 Ctrl+C or Ctrl+Break; 128 + the signal after\n"
    "SIGTERM, SIGHUP, SIGQUIT or any other signal that ends a program (SIGPIPE and\n"
    "SIGXFSZ are ignored: the write fails and is reported). So velmor && dosbox ...\n"
    "starts SP only after a clean run.\n"
    "velmor --check: 0 nothing found, 1 problems, 2 nothing could be checked or a\n"
    "bad option (one line on standard error), 130 Ctrl+C, 128 + the signal.\n"
    "\n"
    "The manual page: man velmor (velmor(1)).\n";

// Standard output for --help and --version; a write that fails (a full disk) is an error.
int printAndEnd(const char* text) {
    std::fputs(text, stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "velmor: cannot write to standard output: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

// Options come before anything else, so that they need neither a terminal nor a setup. Returns
// the exit status when they end the program, else -1 with `first` at the script name's first
// argument.
int handleOptions(int argc, char** argv, int& first) {
    for (first = 1; first < argc; ++first) {
        const std::string_view arg = argv[first];
        if (arg == "--") {
            ++first;
            return -1;
        }
        if (!arg.starts_with("-")) continue;
        if (arg == "--help" || arg == "-h") return printAndEnd(usageText);
        if (arg == "--version") return printAndEnd("velmor " VELMOR_VERSION "\n");
        std::fprintf(stderr,
                     "velmor: unknown option \"%s\" (velmor --help; a script name beginning with "
                     "\"-\" goes after \"--\")\n",
                     printableText(argv[first]).c_str());
        return 1;
    }
    first = 1;
    return -1;
}

} // namespace

} // namespace velmor::run

using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;
using namespace velmor::console;
using namespace velmor::check;
using namespace velmor::run;

int main(int argc, char** argv) {
    // --check comes first; the script name may follow it.
    const bool checkOnly = argc > 1 && std::string_view(argv[1]) == "--check";
    if (checkOnly) {
        argv[1] = argv[0];
        --argc;
        ++argv;
    }
    int first = 1;
    if (const int status = handleOptions(argc, argv, first); status >= 0)
        return checkOnly && status != 0 ? 2 : status; // --check: 1 is "problems found"

    // Problems found before the screen opens go to standard error, one line each.
    const int badEnvironment = checkOnly ? 2 : 1;
    const char* drives = std::getenv("VELMOR_DRIVES");
    DriveMap map;
    std::string badEntry;
    bool letterTwice = false;
    if (!parseDriveMap(drives ? drives : "", map, badEntry, &letterTwice)) {
        if (letterTwice)
            std::fprintf(stderr,
                         "velmor: VELMOR_DRIVES: drive %c is given twice, the second time in "
                         "\"%s\"\n",
                         upperCased(badEntry[0]), printableText(badEntry).c_str());
        else
            std::fprintf(stderr, "velmor: VELMOR_DRIVES: malformed entry \"%s\"\n",
                         printableText(badEntry).c_str());
        return badEnvironment;
    }
    setDriveMap(map);
    const char* limitsText = std::getenv("VELMOR_LIMITS");
    MailboxLimits limits;
    if (!parseMailboxLimits(limitsText ? limitsText : "", limits, badEntry)) {
        std::fprintf(stderr,
                     "velmor: VELMOR_LIMITS: malformed entry \"%s\" (size=N,recipient=N,title=N)\n",
                     printableText(badEntry).c_str());
        return badEnvironment;
    }
    setMailboxLimits(limits);
    // The script name's arguments, with the one before them standing for the program's name.
    const std::string commandLine = commandLineText(argc - first + 1, argv + first - 1);
    if (checkOnly) return runCheckCommand(commandLine);

    // One run per script: a second one is turned away before it takes the terminal.
    RunState state;
    decideScriptPath(state, commandLine);
    std::string held;
    bool unopenable = false;
    if (isCreatableDosPath(state.scriptPath.substr(state.spDir.size())) &&
        !claimOutputFile(state.script.file, state.scriptPath, held, &unopenable)) {
        if (unopenable)
            std::fprintf(stderr,
                         "velmor: the side file %s (of %s) cannot be opened, so a run of velmor "
                         "writing this script cannot be told from none: start again once it has "
                         "ended, or once that file may be opened\n",
                         printableText(held).c_str(), printableText(ownerOf(held)).c_str());
        else
            std::fprintf(stderr,
                         "velmor: another run of velmor is writing this script: it holds the "
                         "lock on %s (a file of %s); start again once it has ended\n",
                         printableText(held).c_str(), printableText(ownerOf(held)).c_str());
        return 1;
    }
    if (state.script.file.lockUnsupported)
        std::fprintf(stderr,
                     "velmor: warning: the side file of %s cannot be locked on this file system, "
                     "so a second run on this script is not turned away\n",
                     printableText(state.script.file.targetPath).c_str());
    std::string problem;
    if (!openTerminalConsole(problem)) {
        releaseOutputFile(state.script.file);
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    std::string explanation;
    int status = runWithTrap(state, commandLine, explanation);
    // A run that ended before its script was begun leaves no side file.
    releaseOutputFile(state.script.file);
    closeConsole();
    // Below the last screen, once the terminal is as it was found. After a termination request
    // a terminal that does not read gets only a moment, as the restore strings did.
    for (const std::string& note : state.script.notes)
        printMessageLine(note, status >= 128 ? 500 : -1);
    if (!explanation.empty()) printMessageLine(explanation, status >= 128 ? 500 : -1);
    return status;
}
