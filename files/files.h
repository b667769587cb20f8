// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The working directory's listing and the file picker on the form's file panel.
#include <string>

#include "state/state.h"

namespace velmor::files {
using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;

inline constexpr int maxListedFiles = 246;

// Fills state.listing from state.workDir. Never raises, draws nothing.
void listDirectory(RunState& state);

// Lets the operator choose a cell of state.listing. Returns the cell upper-cased (17 characters),
// or "" for Esc.
std::string pickFile(const RunState& state);

} // namespace velmor::files
