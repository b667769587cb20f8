// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The information screen that ends a run.
#include <string>

#include "state/state.h"

namespace velmor::run {
using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;

// Closes the script, shows the information screen with the check of the script. True when the
// check found nothing.
bool showExitScreen(RunState& state);

// The shell command that lists every problem of the script `scriptName` (its name below SP's
// folder): "velmor --check", "velmor --check NEWS.DO", "velmor --check 'SUB\X.DO'", and with
// "--" before a name that begins with "-".
std::string checkCommand(const std::string& scriptName);

} // namespace velmor::run
