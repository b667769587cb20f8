// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A command script read back into what Velmor wrote: the header, six-line send blocks, the
// trailer. One reader, front to back.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "check/check.h"
#include "state/send_block.h"

namespace velmor::check {
using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;

// What the script itself shows besides its blocks.
struct ScriptShape {
    std::uint64_t badLineEnd = 0; // the first line that does not end in CR LF; 0 for none
    bool complete = true;         // a whole header, and the mailbox's trailer at the end
};

// Reads the script at `scriptPath` (a DOS path; a Linux path when `linuxPath`) from byte `from`
// and hands each block to `take`, which may stop the reading by returning false. Without
// `blocksOnly` the script begins with a header whose mailbox VELMOR.INI in `spDir` may know;
// with it, the bytes are blocks of `mailbox` alone. Ctrl+C and the termination signals end it
// between reads. Raises the open and read errors of the script.
ScriptReading readScriptBlocks(const std::string& scriptPath, bool linuxPath, std::uint64_t from,
                               const std::string& spDir, bool blocksOnly,
                               const MailboxEntry& mailbox, ScriptShape& shape,
                               const std::function<bool(const SendBlock&)>& take);

// Ctrl+C typed on the terminal, Ctrl+C as SIGINT without one, and the termination signals: raises
// Ending::interrupted or Ending::signalled.
void stopIfAsked();

} // namespace velmor::check
