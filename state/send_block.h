// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One send block as its six lines say it: what the writer hands on for each block it writes, and
// what the reader makes of the same bytes. The views last until the next block.
#include <string_view>

namespace velmor::state {

struct SendBlock {
    long long number = 0;       // 1-based, in the order written or read
    std::string_view sendLine;  // "S " + recipient, then "@ " or " @ " and the route
    std::string_view recipient; // before the "@", blanks off
    std::string_view route;     // after the "@", blanks off; empty without one
    std::string_view title;
    std::string_view path; // the file SP sends
    bool asText = true;    // "!!!" + path + " \Z\r", not "!!S" + path
};

// The recipient and route of `block.sendLine`: "S " + recipient, then "@ " or " @ " and the
// route, each with its blanks off.
inline void splitRecipientAndRoute(SendBlock& block) {
    const auto trimmed = [](std::string_view text) {
        const std::size_t begin = text.find_first_not_of(' ');
        if (begin == std::string_view::npos) return std::string_view();
        return text.substr(begin, text.find_last_not_of(' ') + 1 - begin);
    };
    const std::string_view called = block.sendLine.substr(2);
    const std::size_t at = called.find('@');
    block.recipient = trimmed(called.substr(0, at));
    block.route =
        at == std::string_view::npos ? std::string_view() : trimmed(called.substr(at + 1));
}

} // namespace velmor::state
