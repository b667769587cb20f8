// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/run.h"

#include "config/config.h"
#include "console/console.h"
#include "files/files.h"
#include "form/fields.h"
#include "form/form.h"
#include "platform/environment.h"
#include "platform/error.h"
#include "platform/paths.h"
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

void writeUploadBlocks(RunState& state) {
    enterUploadDetails(state);
    if (state.recipientCount == 0) state.recipientCount = 1;
    beginUpload(state);
    // One recipient stays as entered; of a list, each pass shows its own on the form.
    const bool list = state.recipientCount > 1;
    for (int pass = 1; pass <= state.recipientCount; ++pass) {
        const std::string& recipient =
            list ? state.recipients.entries[pass] : state.details.recipient;
        if (list) showRecipient(recipient);
        writeSendBlocks(state, recipient);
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

    readSoftKeys(state);
    for (int key = 1; key <= 10; ++key)
        assignSoftKey(key, state.softKeys.texts[key]);
    clearScreen();
    drawMainForm(state, state.softKeysDefined);

    askMailboxCall(state);
    askOwnCall(state);
    state.workDir = state.spDir;
    state.defaultDir = state.spDir;
    if (!findMailbox(state)) {
        setCursor(21, 10);
        setColor(16, 3);
        printLine("BoxenCall nicht in Velmor.INI Datei vorhanden");
        return RunOutcome::mailboxNotFound;
    }

    askDirectory(state, true);
    state.workDir = withBackslash(state.workDir);
    showDirectory(state);
    listDirectory(state);
    openScript(state);
    writeScriptHeader(state);
    clearEntryFields();

    for (;;) {
        writeUploadBlocks(state);
        if (askYesNo() == "N") {
            writeScriptTrailer(state);
            return showExitScreen(state) ? RunOutcome::finished : RunOutcome::finishedWithProblems;
        }
        printLabel(13, "gleiches Verzeichnis   : _ ");
        bool sameDirectory = askYesNo() == "J";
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
