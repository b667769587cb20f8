// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/run.h"

#include <cstdint>
#include <vector>

#include "check/check.h"
#include "config/config.h"
#include "console/console.h"
#include "files/files.h"
#include "form/fields.h"
#include "form/form.h"
#include "platform/environment.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "run/upload_panel.h"
#include "script/script.h"

namespace {

// Asks the mailbox call until it has at least two characters; blanks count.
void askMailboxCall(RunState& state) {
    while (state.boxCall.size() < 2) {
        state.boxCall = upperCased(readField(field::mailbox));
        writeField(field::mailbox, state.boxCall);
    }
}

void askOwnCall(RunState& state) {
    state.sOption = false;
    state.ownCall = upperCased(withoutTrailingBlanks(readField(field::ownCall)));
    writeField(field::ownCall, state.ownCall);
    if (endsWith(state.ownCall, "/S")) {
        state.sOption = true;
        state.ownCall.resize(state.ownCall.size() - 2);
    }
}

// The directory prompt: an empty answer takes the default directory.
void askDirectory(RunState& state, bool upperCase) {
    writeField(field::directory, fieldUnderscores(field::directory));
    std::string typed = readField(field::directory);
    if (upperCase) typed = upperCased(typed);
    state.workDir = typed.empty() ? state.defaultDir : typed;
}

// The directory may come from $DPATH= in VELMOR.INI: its bytes show, none of them acts.
void showDirectory(const RunState& state) {
    writeField(field::directory, state.workDir.substr(0, field::directory.width));
}

// Where an upload began: what K takes back to.
struct UploadStart {
    std::uint64_t scriptSize = 0;           // the script's length before its first block
    std::size_t uploads = 0;                // the summary's uploads before it
    long long blocks = 0;                   // and its blocks
    std::vector<std::string> newRecipients; // its recipients that no earlier upload had
};

UploadStart markUploadStart(const RunState& state) {
    UploadStart start{
        outputSize(state.script.file), state.summary.uploads.size(), state.summary.blocks, {}};
    const bool list = state.recipientCount > 1;
    for (int pass = 1; pass <= state.recipientCount; ++pass) {
        const std::string& recipient =
            list ? state.recipients.entries[pass] : state.details.recipient;
        if (!state.summary.recipients.contains(recipient)) start.newRecipients.push_back(recipient);
    }
    return start;
}

// The check's rules for the blocks just written; where they find something, the panel says what,
// while K can still mend it. A script that goes straight to a FIFO or a device cannot be read back.
void showUploadProblems(RunState& state, const UploadStart& start) {
    OutputFile& file = state.script.file;
    if (isWrittenInPlace(file)) return;
    flushOutputFile(file);
    // The check reads the side file by its name: it must still be this run's.
    raiseIfSideFileLost(file);
    ScriptCheck check;
    checkWrittenBlocks(file.linuxPath, start.scriptSize, state.mailbox, check);
    // An upload that wrote no block leaves nothing to read: only the run knows of it.
    const UploadRecord& upload = state.summary.uploads.back();
    if (upload.parts == 0) {
        const int weight = problemWeight(ProblemKind::skipped);
        ++check.counts[weight];
        check.first[weight].push_back(
            Problem{ProblemKind::skipped, 0, {}, upload.filePath, 0, 0, {}});
        check.skipped.push_back(upload.filePath);
    }
    if (problemCount(check) > 0) drawUploadPanel(uploadPanelRows(check));
}

UploadStart writeUploadBlocks(RunState& state, bool again) {
    if (again)
        enterUploadAgain(state);
    else
        enterUploadDetails(state);
    if (state.recipientCount == 0) state.recipientCount = 1;
    UploadStart start = markUploadStart(state);
    beginUpload(state);
    // One recipient stays as entered; of a list, each pass shows its own on the form.
    const bool list = state.recipientCount > 1;
    for (int pass = 1; pass <= state.recipientCount; ++pass) {
        const std::string& recipient =
            list ? state.recipients.entries[pass] : state.details.recipient;
        if (list) showRecipient(recipient);
        writeSendBlocks(state, recipient);
    }
    showUploadProblems(state, start);
    return start;
}

// The script and the summary as they were before the upload: the exit screen and its check see
// only what the script holds.
void takeBackUpload(RunState& state, const UploadStart& start) {
    cutOutputFile(state.script.file, start.scriptSize);
    RunSummary& summary = state.summary;
    summary.uploads.resize(start.uploads);
    summary.blocks = start.blocks;
    for (const std::string& recipient : start.newRecipients)
        summary.recipients.erase(recipient);
}

// "noch eine Datei senden": J, N, or K to take back the upload just written. Where the script
// goes straight to a FIFO or a device nothing can be taken back: the bell, and the panel says why.
std::string askAnotherFile(const RunState& state) {
    for (;;) {
        const std::string answer = upperCased(readField(field::anotherFile));
        writeField(field::anotherFile, answer);
        if (answer == "J" || answer == "N") return answer;
        if (answer != "K") continue;
        if (!isWrittenInPlace(state.script.file)) return answer;
        printText("\a");
        drawUploadPanel(inPlaceNoticeRows());
    }
}

void printLabel(int fg, const char* text) {
    setColor(fg, 1);
    setCursor(questionLabelRow, questionLabelColumn);
    printText(text);
}

} // namespace

std::string askYesNo() {
    std::string answer;
    while (answer != "J" && answer != "N") {
        answer = upperCased(readField(field::anotherFile));
        writeField(field::anotherFile, answer);
    }
    return answer;
}

void decideScriptPath(RunState& state, const std::string& commandLine) {
    std::string scriptName = upperCased(trimmed(commandLine));
    if (scriptName.empty()) scriptName = "Velmor.DO";
    std::string spDir = upperCased(environmentText("SPDIR"));
    state.spDir = spDir.empty() ? "\\" : withBackslash(spDir);
    state.scriptPath = state.spDir + scriptName;
}

RunOutcome runVelmor(RunState& state, const std::string& commandLine) {
    setColor(10, 1);
    clearScreen();

    decideScriptPath(state, commandLine);
    // A name DOS cannot create is refused before anything is asked for it.
    if (!isCreatableDosPath(state.scriptPath.substr(state.spDir.size())))
        raiseError(64, "create", state.scriptPath);

    placeLastRunScript(state);
    readSoftKeys(state);
    for (int key = 1; key <= 10; ++key)
        assignSoftKey(key, state.softKeys.texts[key]);
    // The run the last one left unfinished goes on: its mailbox and own call, its script.
    const bool continued = offerLastRun(state);
    clearScreen();
    drawMainForm(state, state.softKeysDefined);

    if (continued) {
        // From the side file: as much as the row holds.
        writeField(field::mailbox, state.boxCall.substr(0, field::mailbox.width));
        writeField(
            field::ownCall,
            (state.ownCall + (state.sOption ? "/S" : "")).substr(0, 80 - field::ownCall.column));
    } else {
        askMailboxCall(state);
        askOwnCall(state);
        state.defaultDir = state.spDir;
    }
    state.workDir = state.spDir;
    if (!continued && !findMailbox(state)) {
        setCursor(21, 10);
        setColor(16, 3);
        printLine("BoxenCall nicht in Velmor.INI Datei vorhanden");
        return RunOutcome::mailboxNotFound;
    }

    askDirectory(state, true);
    state.workDir = withBackslash(state.workDir);
    showDirectory(state);
    listDirectory(state);
    if (!continued) {
        openScript(state);
        writeScriptHeader(state);
    }
    clearEntryFields();

    for (;;) {
        UploadStart start = writeUploadBlocks(state, false);
        std::string answer = askAnotherFile(state);
        // The same upload again from its recipient, every field starting from what it held.
        while (answer == "K") {
            takeBackUpload(state, start);
            clearUploadPanel();
            clearEntryFields();
            start = writeUploadBlocks(state, true);
            answer = askAnotherFile(state);
        }
        if (answer == "N") {
            writeScriptTrailer(state);
            return showExitScreen(state) ? RunOutcome::finished : RunOutcome::finishedWithProblems;
        }
        printLabel(13, "gleiches Verzeichnis   : _ ");
        bool sameDirectory = askYesNo() == "J";
        clearUploadPanel();
        clearEntryFields();
        printLabel(14, "noch eine Datei senden : _ ");
        // Only the first prompt upper-cases: a later answer reaches the script as typed.
        if (!sameDirectory) askDirectory(state, false);
        state.workDir = withBackslash(state.workDir);
        listDirectory(state);
        clearEntryFields();
        writeField(field::directory, fieldUnderscores(field::directory));
        showDirectory(state);
    }
}
