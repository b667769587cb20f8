// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/error.h"

#include <cstdlib>

namespace velmor::core {

// The raisers throw the same type and let its Ending tell a failure from an interrupt or a signal;
// reportWords throws nothing and only builds the report's text.
void raiseError(int code, const std::string& operation, const std::string& path) {
    throw RunError{code, operation, path, Ending::error};
}

void raiseInterrupt() {
    throw RunError{0, "interrupt", {}, Ending::interrupted};
}

void raiseSignalled(int signalNumber) {
    throw RunError{signalNumber, "signal", {}, Ending::signalled};
}

ReportWords reportWords(int code, const std::string& path) {
    // Only 53 shows the path; for other codes it is dropped.
    if (code == 53) return {"*** Datei ", path, " nicht vorhanden ***"};
    // A sign place, the digits, a blank: " 75 ".
    const std::string number = (code < 0 ? "-" : " ") + std::to_string(std::abs(code)) + " ";
    return {"*** Im Programm Velmor ist Fehler ", number, " aufgetreten ***"};
}

} // namespace velmor::core
