// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command script for SP: header, send blocks, multi-part series, trailer.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "state/send_block.h"
#include "state/state.h"

namespace velmor::script {
using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;

void openScript(RunState& state);
void writeScriptLine(RunState& state, const std::string& text);
void writeScriptHeader(RunState& state);
// Opens the summary's entry for the upload in state.details; its recipient passes follow.
void beginUpload(RunState& state);
// The summary's blocks again from its uploads, after one was replaced or removed.
// The blocks of the uploads before upload `index`.
long long blocksBefore(const RunSummary& summary, std::size_t index);
void recountSummary(RunSummary& summary);
// The script's bytes [from, to) give way to its bytes from `newFrom` (at least `to`) to its end,
// which take their place; the bytes between `to` and `newFrom` follow them, and the script ends
// there. So the blocks of an upload entered again replace its old ones (newFrom: where they were
// appended), or an upload goes (newFrom: the end). In place, with a bounded buffer; not for a
// script written in place. Raises as a write does.
void replaceScriptBytes(RunState& state, std::uint64_t from, std::uint64_t to,
                        std::uint64_t newFrom);
void writeScriptTrailer(RunState& state);
void closeScript(RunState& state); // flush and close; raises on failure
// A run that ends early: the lines so far stay in the script's own file, the target as it was.
void abandonScript(RunState& state);

// "S " + recipient + " @ " + route where the route holds a character but blanks, else "S " +
// recipient; both as stored. Every mailbox takes these two forms, in a plain block and a series.
std::string sendLineOf(const std::string& recipient, const std::string& atBbs);

// The six lines of a pass's blocks, prepared once: a series part's number text goes after `head`
// (the title line) and after `middle` (the transfer line's path).
struct BlockTemplate {
    std::string head;   // lines 1-3 and the title line up to the part number
    std::string middle; // the rest of the title line, line 5, the transfer line up to the number
    std::string tail;   // the rest of the transfer line
    std::string text;   // the whole block as last numbered; the next part changes only its digits
    std::size_t numberSize = std::string::npos; // length of the number in `text`
    // Where the record of a block finds its texts in `text`.
    std::size_t sendLineAt = 0, sendLineSize = 0;
    std::size_t titleStartSize = 0, titleEndSize = 0, pathStartSize = 0;
    bool asText = true;
};
BlockTemplate prepareSendBlock(const MailboxEntry& box, const std::string& sendLine,
                               const std::string& titleStart, const std::string& titleEnd,
                               const std::string& transferKind, const std::string& pathStart);
// The block's text with its part number (empty for a single file) in both places.
void numberBlock(BlockTemplate& block, std::string_view partNumber);
// The block as last numbered, as the reader makes it from its bytes; views into `block.text`.
SendBlock blockRecord(const BlockTemplate& block, long long number);
// Numbers the block and appends it to the script.
void writeSendBlock(RunState& state, BlockTemplate& block, std::string_view partNumber);

// What one recipient pass wrote: its blocks' lines and how many of them; a series numbers them
// 1, 2, ... `blocks`.
struct WrittenPass {
    BlockTemplate block;
    long long blocks = 0;
    bool series = false;
};
// Told of a pass's first block as it is written, for the form: a single file's just before it
// goes into the script (its kind shows while it is written), a series' part 1 just after.
using FirstBlockWritten = std::function<void(const SendBlock& first)>;
// Each block of a written pass again, the same records as when they were written, numbered on
// from `number` + 1.
void forEachWrittenBlock(WrittenPass& pass, long long number,
                         const std::function<void(const SendBlock&)>& take);

// One recipient pass of the upload in state.details, counted in the summary.
WrittenPass writeSendBlocks(RunState& state, const std::string& recipient,
                            const FirstBlockWritten& first = {});
// The passes, one for each kind of file.
WrittenPass writePlainBlock(RunState& state, const std::string& recipient,
                            const FirstBlockWritten& first);
WrittenPass writeSevenPlusFile(RunState& state, const std::string& recipient,
                               const FirstBlockWritten& first);
WrittenPass writeSevenPlusParts(RunState& state, const std::string& recipient,
                                const FirstBlockWritten& first);
WrittenPass writeBinaryParts(RunState& state, const std::string& recipient,
                             const FirstBlockWritten& first);

std::string partNumberText(long long number); // 1 -> "01", 10 -> "0A", 256 -> "100"
std::string countText(double count); // 3 -> " 3", 2.5 -> " 2.5", 12345678 -> " 1.234568E+07"
// The path without its last four characters, then "." and the kind letter: the part number
// follows. partPath is that and the number; part 1's path is the file's own.
std::string partPathStem(const std::string& filePath, char kindLetter);
std::string partPath(const std::string& filePath, char kindLetter, long long n);
// "P" for a 7PLUS series, "B" for a binary one.
char partLetter(FileKind kind);

} // namespace velmor::script
