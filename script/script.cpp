// SPDX-License-Identifier: GPL-3.0-or-later
#include "script/script.h"

#include "console/console.h"
#include "platform/error.h"
#include "platform/paths.h"

void openScript(RunState& state) {
    // "velmor velmor.ini" would empty the configuration, which Velmor never writes.
    if (namesSameFile(state.scriptPath, state.spDir + "VELMOR.INI"))
        raiseError(75, "create", state.scriptPath);
    createOutputFile(state.script.file, state.scriptPath);
}

void writeScriptLine(RunState& state, const std::string& text) {
    checkForTermination();
    writeOutputLine(state.script.file, text);
}

void closeScript(RunState& state) {
    // Both endings close every file; closing a script never created does nothing.
    closeOutputFile(state.script.file);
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

void selectRecipient(RunState& state) {
    if (state.recipientIndex < 1 || state.recipientIndex > maxRecipients)
        raiseError(9, "select recipient");
    UploadDetails& d = state.details;
    d.recipient = state.recipients.entries[state.recipientIndex];
    setCursor(8, 28);
    setColor(14, 1);
    printText("_____________");
    setCursor(8, 28);
    setColor(15, 1);
    printGlyphs(d.recipient); // a list file's line: its control bytes only show
}

void writePlainBlock(RunState& state) {
    const MailboxEntry& box = state.mailbox;
    const UploadDetails& d = state.details;
    writeScriptLine(state, "!!1" + box.column3);
    // The plain send line has no blank before "@", unlike the series blocks.
    if (!trimmed(d.atBbs).empty())
        writeScriptLine(state, "S " + d.recipient + "@ " + d.atBbs);
    else
        writeScriptLine(state, "S " + d.recipient);
    writeScriptLine(state, "!!1" + box.column4);
    writeScriptLine(state, d.title);
    writeScriptLine(state, "!!1" + box.column2);
    setColor(15, 1);
    setCursor(16, 28);
    printGlyphs(d.transferKind);
    if (d.transferKind == "B")
        writeScriptLine(state, "!!S" + d.filePath);
    else
        writeScriptLine(state, "!!!" + d.filePath + " \\Z\\r");
}

void writeSendBlocks(RunState& state) {
    if (state.recipientCount > 1) selectRecipient(state);
    const std::string& path = state.details.filePath;
    if (endsWith(path, ".7PL"))
        writeSevenPlusFile(state);
    else if (endsWith(path, ".P01"))
        writeSevenPlusParts(state);
    else if (endsWith(path, ".B01"))
        writeBinaryParts(state);
    else
        writePlainBlock(state);
}

void writeScriptTrailer(RunState& state) {
    const MailboxEntry& box = state.mailbox;
    const bool both = !box.column5.empty() && !box.column6.empty();
    if (both) writeScriptLine(state, "!!1" + box.column6);
    if (!box.column5.empty()) writeScriptLine(state, box.column5);
    if (both) writeScriptLine(state, "!!*D");
}
