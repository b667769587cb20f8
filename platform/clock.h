// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace velmor::platform {

// Milliseconds of the monotonic clock, for waits with a deadline.
long long monotonicMs();

} // namespace velmor::platform
