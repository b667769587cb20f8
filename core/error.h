// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one error type of Velmor. Every failing operation raises it; main's trap alone catches it.
#include <string>

namespace velmor::core {

enum class Ending {
    error,       // an operation failed: the error report shows `code`
    interrupted, // Ctrl+C or Ctrl+Break during line input
    signalled,   // SIGTERM, SIGHUP or SIGQUIT: `code` holds the signal number
};

struct RunError {
    int code = 0;          // error code as the report prints it (53, 62, 76, ...)
    std::string operation; // what failed, for tests and logs ("open", "read line", ...)
    std::string path;      // the DOS path involved, empty when none
    Ending ending = Ending::error;
};

// Raise an error with a report code.
[[noreturn]] void raiseError(int code, const std::string& operation, const std::string& path = {});

[[noreturn]] void raiseInterrupt();
[[noreturn]] void raiseSignalled(int signalNumber);

// How the error report words a code, in three pieces so that a long path moves only the piece
// that does not fit: "*** Datei ", the path, " nicht vorhanden ***" for a missing file (53),
// else "*** Im Programm Velmor ist Fehler ", the code as printNumber writes it, " aufgetreten ***".
struct ReportWords {
    std::string lead;   // before the path or the code
    std::string middle; // the path (code page 437, shown as glyphs) or the code
    std::string tail;   // after it
};
ReportWords reportWords(int code, const std::string& path);

} // namespace velmor::core
