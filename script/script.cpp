// SPDX-License-Identifier: GPL-3.0-or-later
#include "script/script.h"

#include <algorithm>
#include <cerrno>

#include "platform/error.h"
#include "platform/paths.h"

namespace velmor::script {
using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;

namespace {

// Lines go straight into the file's buffer; it is written out only between whole blocks.
std::string& scriptBuffer(RunState& state) {
    OutputFile& file = state.script.file;
    // Checked before anything is appended, so no line gathers in the buffer of a file that is not
    // open.
    if (!isOutputOpen(file)) raiseErrno(EBADF, "write", file.dosPath);
    return file.buffer;
}

// Once per buffer, not per line: a signal still ends a long series within a megabyte.
void finishScriptLines(RunState& state) {
    OutputFile& file = state.script.file;
    if (!outputBufferFull(file)) return;
    // The hook runs ahead of the flush: if it throws, the full buffer has not been written out
    // yet.
    if (state.script.betweenBuffers) state.script.betweenBuffers();
    flushOutputFile(file);
}

} // namespace

void openScript(RunState& state) {
    // "velmor velmor.ini" would empty the configuration, which Velmor never writes.
    if (namesSameFile(state.scriptPath, state.spDir + "VELMOR.INI"))
        raiseError(75, "create", state.scriptPath);
    createOutputFile(state.script.file, state.scriptPath);
}

// `text` comes without a line end. The check for a full buffer follows the whole line, so a flush
// from here never splits one.
void writeScriptLine(RunState& state, const std::string& text) {
    scriptBuffer(state).append(text).append("\r\n", 2);
    finishScriptLines(state);
}

void closeScript(RunState& state) {
    // Both endings close every file; closing a script never created does nothing.
    closeOutputFile(state.script.file);
}

void abandonScript(RunState& state) {
    abandonOutputFile(state.script.file);
}

void writeScriptHeader(RunState& state) {
    const MailboxEntry& box = state.mailbox;
    // A blank own call leaves the line out altogether; otherwise it is written as it stands,
    // untrimmed.
    if (!trimmed(state.ownCall).empty()) writeScriptLine(state, "!" + state.ownCall);
    writeScriptLine(state, box.column1);
    writeScriptLine(state, box.column2);
    // With this option column2 is written twice, once before "!!P" and once after it.
    if (state.sOption) {
        writeScriptLine(state, "!!P");
        writeScriptLine(state, box.column2);
    }
}

// Builds a block's text once, with two gaps for the part number: head, number, middle, number,
// tail. The sizes noted along the way let blockRecord cut the fields out again without searching
// for them.
BlockTemplate prepareSendBlock(const MailboxEntry& box, const std::string& sendLine,
                               const std::string& titleStart, const std::string& titleEnd,
                               const std::string& transferKind, const std::string& pathStart) {
    // Exactly "B" is binary; every other kind goes out as text, with "!!!" before the path and the
    // end mark after it.
    const bool binary = transferKind == "B";
    BlockTemplate block;
    block.head.append("!!1").append(box.column3).append("\r\n");
    // Noted before the send line goes in: with a column3 of one character it starts at 6, after
    // "!!1", that character and the line end.
    block.sendLineAt = block.head.size();
    block.sendLineSize = sendLine.size();
    block.head.append(sendLine).append("\r\n");
    block.head.append("!!1").append(box.column4).append("\r\n");
    // The head stops here without a line end, because the part number follows directly;
    // blockRecord counts back from this end to find the title.
    block.head.append(titleStart);
    block.middle.append(titleEnd).append("\r\n");
    block.middle.append("!!1").append(box.column2).append("\r\n");
    // The path's start has to be the last thing in the middle, for the same reason as the title's
    // start in the head.
    block.middle.append(binary ? "!!S" : "!!!").append(pathStart);
    // A text transfer ends in SP's end-of-text mark, written literally.
    block.tail.append(binary ? "" : " \\Z\\r").append("\r\n");
    block.titleStartSize = titleStart.size();
    block.titleEndSize = titleEnd.size();
    block.pathStartSize = pathStart.size();
    block.asText = !binary;
    return block;
}

void numberBlock(BlockTemplate& block, std::string_view partNumber) {
    // Only the length counts: from "01" to "02" the digits are overwritten in place, from "FF" to
    // "100" everything behind them shifts and the text is put together anew.
    if (partNumber.size() != block.numberSize) {
        block.text.assign(block.head)
            .append(partNumber)
            .append(block.middle)
            .append(partNumber)
            .append(block.tail);
        block.numberSize = partNumber.size();
        return;
    }
    // A million parts: two digit copies, not five appends.
    const std::size_t firstAt = block.head.size();
    // With a head of 40 bytes, a number of two and a middle of 30, the numbers stand at 40 and 72.
    const std::size_t secondAt = firstAt + partNumber.size() + block.middle.size();
    std::copy(partNumber.begin(), partNumber.end(), block.text.begin() + firstAt);
    std::copy(partNumber.begin(), partNumber.end(), block.text.begin() + secondAt);
}

// Needs a block that numberBlock has filled in, since the text and the number's size both come
// from there. `number` is the caller's and is not read from the text.
SendBlock blockRecord(const BlockTemplate& block, long long number) {
    const std::string_view text = block.text;
    // A head of 40 bytes that ends in "LOGO.P" puts the title at 34; it then runs through the part
    // number to the end of titleEnd.
    const std::size_t titleAt = block.head.size() - block.titleStartSize;
    // The second number's place less the path's start: head 40, number 2, middle 30 and a path
    // start of 11 give 61.
    const std::size_t pathAt =
        block.head.size() + block.numberSize + block.middle.size() - block.pathStartSize;
    SendBlock record;
    record.number = number;
    record.sendLine = text.substr(block.sendLineAt, block.sendLineSize);
    record.title =
        text.substr(titleAt, block.titleStartSize + block.numberSize + block.titleEndSize);
    record.path = text.substr(pathAt, block.pathStartSize + block.numberSize);
    record.asText = block.asText;
    splitRecipientAndRoute(record);
    return record;
}

void writeSendBlock(RunState& state, BlockTemplate& block, std::string_view partNumber) {
    numberBlock(block, partNumber);
    // The block is appended whole before the buffer is checked, so a flush from here falls between
    // two blocks.
    scriptBuffer(state).append(block.text);
    finishScriptLines(state);
}

// "INFO" with "ALLE" gives "S INFO @ ALLE"; with a blank `atBbs` the line is just "S INFO".
std::string sendLineOf(const std::string& recipient, const std::string& atBbs) {
    // LinBPQ refuses "S INFO@ ALLE" (a recipient "INFO@", then a field that is no "@"), JNOS an
    // "@" with nothing after it.
    if (trimmed(atBbs).empty()) return "S " + recipient;
    return "S " + recipient + " @ " + atBbs;
}

WrittenPass writePlainBlock(RunState& state, const std::string& recipient,
                            const FirstBlockWritten& first) {
    const UploadDetails& d = state.details;
    WrittenPass pass{prepareSendBlock(state.mailbox, sendLineOf(recipient, d.atBbs), d.title, "",
                                      d.transferKind, d.filePath),
                     1, false};
    // Numbered here already because `first` gets its record before the block is written, unlike in
    // the other passes. writeSendBlock numbers it once more with the same empty number, which
    // changes nothing.
    numberBlock(pass.block, {});
    if (first) first(blockRecord(pass.block, 1));
    writeSendBlock(state, pass.block, {});
    return pass;
}

// One record serves all passes of an upload: writeSendBlocks adds each recipient's pass to the
// last record in the list, so this has to come before the first of them.
void beginUpload(RunState& state) {
    UploadRecord upload;
    upload.filePath = state.details.filePath;
    upload.kind = fileKind(state.details.filePath);
    state.summary.uploads.push_back(std::move(upload));
}

WrittenPass writeSendBlocks(RunState& state, const std::string& recipient,
                            const FirstBlockWritten& first) {
    RunSummary& summary = state.summary;
    // The run begins every upload; a pass written without one (a test's) still has its entry.
    if (summary.uploads.empty()) beginUpload(state);
    WrittenPass pass;
    switch (fileKind(state.details.filePath)) {
    case FileKind::sevenPlusFile: pass = writeSevenPlusFile(state, recipient, first); break;
    case FileKind::sevenPlusParts: pass = writeSevenPlusParts(state, recipient, first); break;
    case FileKind::binaryParts: pass = writeBinaryParts(state, recipient, first); break;
    default: pass = writePlainBlock(state, recipient, first); break;
    }
    // The summary is counted up only after the pass has returned; if writing throws, its totals
    // stay as they were.
    const long long blocks = pass.blocks;
    UploadRecord& upload = summary.uploads.back();
    // The parts are set and the blocks added up: 12 parts for three recipients end as 12 parts, 3
    // passes and 36 blocks.
    upload.parts = blocks;
    ++upload.passes;
    upload.blocks += blocks;
    summary.blocks += blocks;
    // A pass without blocks is counted above, but its recipient is not listed.
    if (blocks > 0) upload.recipients.push_back(recipient);
    return pass;
}

// The upload at `index` itself is left out, and `index` may be at most the number of uploads.
// After uploads of 3 and 12 blocks, index 2 gives 15, the `number` with which forEachWrittenBlock
// starts at 16.
long long blocksBefore(const RunSummary& summary, std::size_t index) {
    long long blocks = 0;
    for (std::size_t i = 0; i < index; ++i)
        blocks += summary.uploads[i].blocks;
    return blocks;
}

void recountSummary(RunSummary& summary) {
    // Summed afresh from the uploads, as writeSendBlocks only ever adds to the total and would not
    // notice an entry taken out or replaced.
    summary.blocks = blocksBefore(summary, summary.uploads.size());
}

void writeScriptTrailer(RunState& state) {
    const MailboxEntry& box = state.mailbox;
    // With both columns filled the trailer has three lines, with column5 alone just that one. A
    // column6 without column5 writes nothing.
    const bool both = !box.column5.empty() && !box.column6.empty();
    if (both) writeScriptLine(state, "!!1" + box.column6);
    if (!box.column5.empty()) writeScriptLine(state, box.column5);
    if (both) writeScriptLine(state, "!!*D");
}

} // namespace velmor::script
