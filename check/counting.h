// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The passes over a script's blocks: the one that counts blocks, uploads, recipients and bytes
// and keeps the first problems of each weight, and the listing's, which finds one weight's
// problems again.
#include <cstddef>
#include <functional>

#include "check/check.h"

namespace velmor::check {
using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;

// Per-weight keeping: what the exit screen, the upload's panel and a short list need.
inline constexpr std::size_t firstKept = 16;

// The problems of one weight, read again from the script in its order, for the listing. False
// as soon as `list` is.
bool listProblemsOfWeight(const ScriptCheck& check, int weight,
                          const std::function<bool(const Problem&)>& list);

} // namespace velmor::check
