// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the mailboxes on the way do with a send block and with the file it sends: the rules, each
// a row of a table beside its reason (check/rules.cpp).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check/check.h"
#include "check/files.h"
#include "check/limits.h"
#include "check/reader.h"

namespace velmor::check {
using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;

// What is wrong in full ("Empfänger Q0ABCDE zu lang (7 Zeichen, über 6)"), brief ("Empfänger
// Q0ABCDE zu lang") or in the fewest words, for a narrow panel ("Q0ABCDE zu lang").
enum class Wording { full, brief, fewest };
std::string problemWords(const Problem& problem, Wording wording);

// True where the problem is one of a file, not of a block.
bool isFileProblem(ProblemKind kind);

// Which of a file's blocks a rule of the file is about: a text rule only holds where the file
// goes as text.
enum class Sent { any, asText, asBinary };

// What of the block a problem names: the recipient itself, not only the block's number.
enum class Names { nothing, recipient, route, title };

// True where the file breaks the rule; `number` and `detail` then say where or how much.
using FileTest = bool (*)(const FileFacts& file, const MailboxLimits& limits, std::uint64_t& number,
                          std::string& detail);
// True where the block breaks the rule; `number` then says how much.
using BlockTest = bool (*)(const SendBlock& block, const MailboxLimits& limits,
                           std::uint64_t& number);
using Words = std::string (*)(const Problem& problem, Wording wording);

struct Rule {
    ProblemKind kind;
    int weight;
    // Where it is found: a rule of a file, of a block, or (neither) of the script or the run,
    // found as the script is read.
    FileTest file;
    Sent sent;
    BlockTest block;
    Names names;
    Words words;
};

// Every rule, in the order of weight; the row of a kind.
std::span<const Rule> ruleTable();
const Rule& ruleOf(ProblemKind kind);

// The rows of the files' rules and of the blocks' rules, each in the table's order: a million
// blocks go through them.
struct RuleRows {
    std::vector<const Rule*> ofFiles, ofBlocks;
};
const RuleRows& ruleRows();

// What of the block a problem of the rule names.
std::string_view namedIn(const SendBlock& block, Names names);

// The first block that sends the file the way a rule is about, 0 for none; the blocks of that
// way; and the record of the way whose first block is `first`.
long long firstOf(const CheckedFile& file, Sent sent);
long long blocksOf(const CheckedFile& file, Sent sent);
const Sending& sendingOf(const CheckedFile& file, long long first);

} // namespace velmor::check
