// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// VELMOR.INI: function-key texts, the default directory and the mailbox lines.
#include <string>
#include <vector>

#include "state/state.h"

namespace velmor::config {
using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;

// Reads the $F01-$F10 texts of the whole file into state.softKeys and state.softKeysDefined.
// Raises 53/76/... for the file's path when it cannot be opened, 62 when it has no line at all.
void readSoftKeys(RunState& state);

// Reads lines until the first mailbox line whose column1 starts with state.boxCall; sets
// state.mailbox and, from $DPATH= lines above it, state.defaultDir. Returns whether one matched.
bool findMailbox(RunState& state);
// The same for the VELMOR.INI in `spDir` and the call `boxCall`, into `mailbox` and `defaultDir`.
bool findMailboxLine(const std::string& spDir, const std::string& boxCall, MailboxEntry& mailbox,
                     std::string& defaultDir);

// The column1 texts of the mailbox lines, in the file's order, at most `maxCalls` of them: what
// the operator can answer instead of a call the file lacks.
std::vector<std::string> listMailboxCalls(RunState& state, std::size_t maxCalls);

MailboxEntry parseMailboxLine(const std::string& line);

// The tokenizer: a non-empty source starts afresh, an empty one continues in the kept text.
struct TokenizerState {
    std::string kept;         // copy of the last non-empty source
    std::size_t position = 1; // 1-based
};
std::string nextToken(TokenizerState& tokenizer, const std::string& source,
                      const std::string& delimiters);

} // namespace velmor::config
