// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The code of the RunError an action raises, 0 when it raises none.
#include "platform/error.h"

using namespace velmor::core;
using namespace velmor::platform;

template <typename Action> int raisedCode(Action&& action) {
    try {
        action();
    } catch (const RunError& e) {
        return e.code;
    }
    return 0;
}
