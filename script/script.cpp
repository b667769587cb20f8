// SPDX-License-Identifier: GPL-3.0-or-later
#include "script/script.h"

#include <algorithm>
#include <cerrno>

#include "console/console.h"
#include "form/fields.h"
#include "platform/error.h"
#include "platform/paths.h"

namespace {

// Lines go straight into the file's buffer; it is written out only between whole blocks.
std::string& scriptBuffer(RunState& state) {
    OutputFile& file = state.script.file;
    if (!isOutputOpen(file)) raiseErrno(EBADF, "write", file.dosPath);
    return file.buffer;
}

// Once per buffer, not per line: a signal still ends a long series within a megabyte.
void finishScriptLines(RunState& state) {
    OutputFile& file = state.script.file;
    if (!outputBufferFull(file)) return;
    checkForTermination();
    flushOutputFile(file);
}

} // namespace

void openScript(RunState& state) {
    // "velmor velmor.ini" would empty the configuration, which Velmor never writes.
    if (namesSameFile(state.scriptPath, state.spDir + "VELMOR.INI"))
        raiseError(75, "create", state.scriptPath);
    createOutputFile(state.script.file, state.scriptPath);
}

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
    if (!trimmed(state.ownCall).empty()) writeScriptLine(state, "!" + state.ownCall);
    writeScriptLine(state, box.column1);
    writeScriptLine(state, box.column2);
    if (state.sOption) {
        writeScriptLine(state, "!!P");
        writeScriptLine(state, box.column2);
    }
}

BlockTemplate prepareSendBlock(const MailboxEntry& box, const std::string& sendLine,
                               const std::string& titleStart, const std::string& titleEnd,
                               const std::string& transferKind, const std::string& pathStart) {
    const bool binary = transferKind == "B";
    BlockTemplate block;
    block.head.append("!!1").append(box.column3).append("\r\n");
    block.head.append(sendLine).append("\r\n");
    block.head.append("!!1").append(box.column4).append("\r\n");
    block.head.append(titleStart);
    block.middle.append(titleEnd).append("\r\n");
    block.middle.append("!!1").append(box.column2).append("\r\n");
    block.middle.append(binary ? "!!S" : "!!!").append(pathStart);
    // A text transfer ends in SP's end-of-text mark, written literally.
    block.tail.append(binary ? "" : " \\Z\\r").append("\r\n");
    return block;
}

void writeSendBlock(RunState& state, BlockTemplate& block, std::string_view partNumber) {
    const std::size_t firstAt = block.head.size();
    if (partNumber.size() != block.numberSize) {
        block.text.assign(block.head)
            .append(partNumber)
            .append(block.middle)
            .append(partNumber)
            .append(block.tail);
        block.numberSize = partNumber.size();
    } else {
        // A million parts: two digit copies and one append each, not five appends.
        const std::size_t secondAt = firstAt + partNumber.size() + block.middle.size();
        std::copy(partNumber.begin(), partNumber.end(), block.text.begin() + firstAt);
        std::copy(partNumber.begin(), partNumber.end(), block.text.begin() + secondAt);
    }
    scriptBuffer(state).append(block.text);
    finishScriptLines(state);
}

std::string sendLineOf(const std::string& recipient, const std::string& atBbs) {
    // LinBPQ refuses "S INFO@ ALLE" (a recipient "INFO@", then a field that is no "@"), JNOS an
    // "@" with nothing after it.
    if (trimmed(atBbs).empty()) return "S " + recipient;
    return "S " + recipient + " @ " + atBbs;
}

long long writePlainBlock(RunState& state, const std::string& recipient) {
    const UploadDetails& d = state.details;
    BlockTemplate block = prepareSendBlock(state.mailbox, sendLineOf(recipient, d.atBbs), d.title,
                                           "", d.transferKind, d.filePath);
    writeField(field::transferKind, d.transferKind);
    state.answers.transferKind = d.transferKind; // what K starts from is what the field shows
    writeSendBlock(state, block, {});
    return 1;
}

void beginUpload(RunState& state) {
    UploadRecord upload;
    upload.filePath = state.details.filePath;
    upload.kind = fileKind(state.details.filePath);
    state.summary.uploads.push_back(std::move(upload));
}

void writeSendBlocks(RunState& state, const std::string& recipient) {
    RunSummary& summary = state.summary;
    // The run begins every upload; a pass written without one (a test's) still has its entry.
    if (summary.uploads.empty()) beginUpload(state);
    long long blocks = 0;
    switch (fileKind(state.details.filePath)) {
    case FileKind::sevenPlusFile: blocks = writeSevenPlusFile(state, recipient); break;
    case FileKind::sevenPlusParts: blocks = writeSevenPlusParts(state, recipient); break;
    case FileKind::binaryParts: blocks = writeBinaryParts(state, recipient); break;
    default: blocks = writePlainBlock(state, recipient); break;
    }
    UploadRecord& upload = summary.uploads.back();
    upload.parts = blocks;
    ++upload.passes;
    upload.blocks += blocks;
    summary.blocks += blocks;
    if (blocks > 0) {
        upload.recipients.push_back(recipient);
        summary.recipients.insert(recipient);
    }
}

void recountSummary(RunSummary& summary) {
    summary.blocks = 0;
    summary.recipients.clear();
    for (const UploadRecord& upload : summary.uploads) {
        summary.blocks += upload.blocks;
        summary.recipients.insert(upload.recipients.begin(), upload.recipients.end());
    }
}

void writeScriptTrailer(RunState& state) {
    const MailboxEntry& box = state.mailbox;
    const bool both = !box.column5.empty() && !box.column6.empty();
    if (both) writeScriptLine(state, "!!1" + box.column6);
    if (!box.column5.empty()) writeScriptLine(state, box.column5);
    if (both) writeScriptLine(state, "!!*D");
}
