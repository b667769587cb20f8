// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One send block as its six lines say it: what the writer hands on for each block it writes, and
// what the reader makes of the same bytes. The views last until the next block.
#include <string_view>

struct SendBlock {
    long long number = 0;       // 1-based, in the order written or read
    std::string_view sendLine;  // "S " + recipient, then "@ " or " @ " and the route
    std::string_view recipient; // before the "@", blanks off
    std::string_view route;     // after the "@", blanks off; empty without one
    std::string_view title;
    std::string_view path; // the file SP sends
    bool asText = true;    // "!!!" + path + " \Z\r", not "!!S" + path
};
