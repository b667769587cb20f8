// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/error.h"

// Each function throws a RunError, so control never comes back; the Ending tells a catcher how to
// read `code`.
void raiseError(int code, const std::string& operation, const std::string& path) {
    throw RunError{code, operation, path, Ending::error};
}

void raiseInterrupt() {
    throw RunError{0, "interrupt", {}, Ending::interrupted};
}

void raiseSignalled(int signalNumber) {
    throw RunError{signalNumber, "signal", {}, Ending::signalled};
}
