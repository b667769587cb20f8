// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a mailbox takes: the largest message, the longest recipient and title it keeps whole.
#include <cstdint>
#include <string>

namespace velmor::check {

struct MailboxLimits {
    // Bytes of one message as LinBPQ stores it. LinBPQ holds one above 99,999, and a forwarding
    // LinBPQ offers the size with its own R: line (some 50-60 bytes) added: the room of one
    // such line a hop or two.
    std::uint64_t size = 99'000;
    std::uint64_t recipient = 6; // characters of a recipient
    std::uint64_t title = 59;    // characters of a title line
};

// Parse VELMOR_LIMITS ("size=150000,recipient=8,title=60", any of them, comma-separated, each at
// most once). Returns false and names the bad entry when the value is malformed. An empty text
// keeps the defaults.
bool parseMailboxLimits(const std::string& text, MailboxLimits& limits, std::string& badEntry);

// The limits of this process, set once at start-up (the defaults until then).
void setMailboxLimits(const MailboxLimits& limits);
const MailboxLimits& mailboxLimits();

} // namespace velmor::check
