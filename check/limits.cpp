// SPDX-License-Identifier: GPL-3.0-or-later
#include "check/limits.h"

#include <set>

namespace velmor::check {

namespace {

// Reads the operator's limit text and holds the one set of limits the process uses. Parsing only
// fills the caller's object; nothing takes effect until setMailboxLimits copies it into
// processLimits, which mailboxLimits hands out.
MailboxLimits processLimits;

// Digits only, at least one, no overflow: "1e5", "-1", "0x10" and " 8" are refused.
bool readCount(const std::string& text, std::uint64_t& value) {
    // 19 digits reach at most 9,999,999,999,999,999,999, which fits in 64 bits, so the loop cannot
    // overflow.
    if (text.empty() || text.size() > 19) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

} // namespace

bool parseMailboxLimits(const std::string& text, MailboxLimits& limits, std::string& badEntry) {
    // Starts from the defaults, so a key left out gets its default, not what limits held before;
    // limits stays untouched on failure.
    MailboxLimits parsed;
    if (text.empty()) {
        limits = parsed;
        return true;
    }
    std::set<std::string> seen;
    std::size_t start = 0;
    for (;;) {
        // A trailing comma yields one more, empty entry: "size=5," is refused with an empty
        // badEntry.
        const std::size_t comma = text.find(',', start);
        const std::string entry =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::size_t equals = entry.find('=');
        const std::string name = entry.substr(0, equals);
        std::uint64_t value = 0;
        const bool counted =
            equals != std::string::npos && readCount(entry.substr(equals + 1), value) && value > 0;
        // A key given twice leaves it unclear which value the operator meant.
        const bool fresh = seen.insert(name).second;
        if (counted && fresh && name == "size")
            parsed.size = value;
        else if (counted && fresh && name == "recipient")
            parsed.recipient = value;
        else if (counted && fresh && name == "title")
            parsed.title = value;
        else {
            badEntry = entry;
            return false;
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    limits = parsed;
    return true;
}

void setMailboxLimits(const MailboxLimits& limits) {
    processLimits = limits;
}

// Returns a reference, so a later setMailboxLimits shows through it.
const MailboxLimits& mailboxLimits() {
    return processLimits;
}

} // namespace velmor::check
