// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The 7PLUS series of a script, each held as a whole against its part 1.
#include "check/check.h"
#include "check/files.h"

namespace velmor::check {
using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;

// Once the script is read: what is wrong with a series is a problem of the part it concerns, or
// of the first part sent where one is missing, kept in `check` in the order of the script; a
// whole series the decoder cannot date is a note.
void judgeSevenPlusSeries(CheckedFiles& files, ScriptCheck& check);

} // namespace velmor::check
