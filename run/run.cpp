// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/run.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "check/check.h"
#include "config/config.h"
#include "console/console.h"
#include "fields/fields.h"
#include "files/files.h"
#include "form/form.h"
#include "platform/environment.h"
#include "platform/error.h"
#include "platform/fileinfo.h"
#include "platform/paths.h"
#include "run/upload_panel.h"
#include "script/script.h"

namespace velmor::run {
using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;
using namespace velmor::console;
using namespace velmor::config;
using namespace velmor::fields;
using namespace velmor::files;
using namespace velmor::script;
using namespace velmor::check;
using namespace velmor::form;

namespace {

// Asks the mailbox call until it has at least two characters; blanks count. `typed` is the
// field's text to start from.
void askMailboxCall(RunState& state, const std::string& typed = {}) {
    state.boxCall.clear();
    for (std::string start = typed; state.boxCall.size() < 2; start.clear()) {
        state.boxCall = upperCased(readField(field::mailbox, start));
        writeField(field::mailbox, state.boxCall);
    }
}

// Which VELMOR.INI was read and the calls it holds, as many as the reason row takes.
ReportWords mailboxMissing(RunState& state) {
    ReportWords why{"BoxenCall nicht in ", completedDosPath(state.spDir + "VELMOR.INI"), ":"};
    why.middle = cutPath(why.middle, 24);
    std::size_t room = reasonWidth - why.lead.size() - why.middle.size() - why.tail.size();
    const std::vector<std::string> calls = listMailboxCalls(state, reasonWidth);
    if (calls.empty()) why.tail += " keine Box";
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const bool last = i + 1 == calls.size();
        const std::string call = " " + withoutControlBytes(calls[i]);
        // Room for " ..." stays where more calls follow.
        if (call.size() + (last ? 0 : 4) > room) {
            why.tail += " ...";
            break;
        }
        why.tail += call;
        room -= call.size();
    }
    return why;
}

// A call the file lacks is asked again, with the calls it holds under the form.
void findMailboxAsking(RunState& state) {
    bool failed = false;
    for (;;) {
        state.workDir = state.spDir;
        state.defaultDir = state.spDir;
        if (findMailbox(state)) break;
        showFieldReason(field::mailbox, mailboxMissing(state));
        const std::string typed = state.boxCall;
        blankField(field::mailbox);
        askMailboxCall(state, typed);
        failed = true;
    }
    if (failed) clearFieldReason(field::mailbox);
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

// The directory prompt: an empty answer takes the default directory. One that does not exist is
// asked again, as typed.
void askDirectory(RunState& state, bool upperCase) {
    std::string typed;
    for (bool failed = false;;) {
        writeField(field::directory, fieldUnderscores(field::directory));
        typed = readField(field::directory, typed);
        if (upperCase) typed = upperCased(typed);
        state.workDir = withBackslash(typed.empty() ? state.defaultDir : typed);
        if (failed) clearFieldReason(field::directory);
        if (isExistingDirectory(state.workDir)) return;
        showFieldReason(field::directory, {"*** Verzeichnis ", completedDosPath(state.workDir),
                                           " nicht vorhanden ***"});
        failed = true;
    }
}

// The directory may come from $DPATH= in VELMOR.INI: its bytes show, none of them acts.
void showDirectory(const RunState& state) {
    writeField(field::directory, state.workDir.substr(0, field::directory.width));
}

// What the form shows of a pass's first block as it is written: a single file's transfer kind, a
// series' or 7PLUS file's title and kind. K starts from what the fields show.
void showFirstBlock(RunState& state, const SendBlock& first) {
    const FileKind kind = fileKind(state.details.filePath);
    if (!hasSevenPlusHeader(kind) && kind != FileKind::binaryParts) {
        writeField(field::transferKind, state.details.transferKind);
        state.answers.transferKind = state.details.transferKind;
        return;
    }
    const std::string transferKind = first.asText ? "T" : "B";
    writeField(field::title, std::string(first.title));
    writeField(field::transferKind, transferKind);
    state.answers.title = first.title;
    state.answers.transferKind = transferKind;
}

// The check's rules for the blocks of the passes just written; where they find something, the
// panel says what, while K can still mend it. `blocksBefore` of the script come before them. A
// script that goes straight to a FIFO or a device cannot be mended with K: its uploads are not
// checked here. True when the check found something.
bool showUploadProblems(RunState& state, std::vector<WrittenPass>& passes, long long blocksBefore) {
    OutputFile& file = state.script.file;
    if (isWrittenInPlace(file)) return false;
    // The upload is in the side file before the question: a run that dies there keeps it.
    flushOutputFile(file);
    // A big text or a slow disk takes a while: the panel says so, but only once it has.
    drawUploadPanel(checkUnderWayPanelRows());
    startBusyWork();
    ScriptCheck check;
    try {
        checkWrittenBlocks(
            [&passes](const BlockTaker& take) {
                long long number = 0;
                for (WrittenPass& pass : passes) {
                    forEachWrittenBlock(pass, number, take);
                    number += pass.blocks;
                }
            },
            check);
    } catch (const RunError& e) {
        // As on the exit screen, Ctrl+C ends only the check; the upload stays, and K can still
        // mend it. A signal ends the run.
        if (e.ending != Ending::interrupted) throw;
        spendInterrupt();
        drawUploadPanel(checkStoppedPanelRows());
        return false;
    }
    // Numbered from the upload's first block: as the whole script numbers them.
    for (std::vector<Problem>& weight : check.first)
        for (Problem& problem : weight)
            if (problem.block > 0) problem.block += blocksBefore;
    // An upload that wrote no block leaves nothing to check: only the run knows of it.
    const UploadRecord& upload = state.summary.uploads.back();
    if (upload.parts == 0) addSkippedUpload(check, upload.filePath);
    if (problemCount(check) == 0) {
        clearUploadPanel();
        return false;
    }
    drawUploadPanel(uploadPanelRows(check));
    return true;
}

// The upload in state.details, its blocks appended to the script as its last upload.
void writeUploadBlocks(RunState& state, long long blocksBefore) {
    if (state.recipientCount == 0) state.recipientCount = 1;
    const std::uint64_t from = outputSize(state.script.file);
    beginUpload(state);
    // One recipient stays as entered; of a list, each pass shows its own on the form.
    const bool list = state.recipientCount > 1;
    std::vector<WrittenPass> passes;
    for (int pass = 1; pass <= state.recipientCount; ++pass) {
        const std::string& recipient =
            list ? state.recipients.entries[pass] : state.details.recipient;
        if (list) showRecipient(recipient);
        passes.push_back(writeSendBlocks(
            state, recipient, [&state](const SendBlock& first) { showFirstBlock(state, first); }));
    }
    UploadRecord& upload = state.summary.uploads.back();
    upload.scriptFrom = from;
    upload.scriptTo = outputSize(state.script.file);
    upload.answers = state.answers;
    upload.workDir = state.workDir;
    const bool listed = state.answers.recipient.starts_with("$$") || !state.answers.calls.empty();
    upload.listCount = listed ? state.recipientCount : 0;
    upload.problems = showUploadProblems(state, passes, blocksBefore);
}

// The uploads after `index` moved by `grown` bytes (negative: shrunk).
void shiftUploadsAfter(RunSummary& summary, std::size_t index, std::int64_t grown) {
    for (std::size_t i = index + 1; i < summary.uploads.size(); ++i) {
        summary.uploads[i].scriptFrom += static_cast<std::uint64_t>(grown);
        summary.uploads[i].scriptTo += static_cast<std::uint64_t>(grown);
    }
}

// The working directory an upload was entered in, listed for its picker; `dir` for the way back.
void enterDirectory(RunState& state, const std::string& dir) {
    if (dir.empty() || dir == state.workDir) return;
    state.workDir = dir;
    listDirectory(state);
    writeField(field::directory, fieldUnderscores(field::directory));
    showDirectory(state);
}

// K, or Enter in the list: the upload at `index` asked again from what its fields showed, in the
// folder it was entered in; its new blocks take the place of its old ones, the order stays. Until
// they are written the script keeps the old ones.
void enterUploadInPlaceOf(RunState& state, std::size_t index) {
    RunSummary& summary = state.summary;
    const std::string workDir = state.workDir;
    clearUploadPanel();
    clearEntryFields();
    enterDirectory(state, summary.uploads[index].workDir);
    state.answers = summary.uploads[index].answers;
    enterUploadAgain(state);
    writeUploadBlocks(state, blocksBefore(summary, index));
    UploadRecord fresh = std::move(summary.uploads.back());
    summary.uploads.pop_back();
    UploadRecord& old = summary.uploads[index];
    replaceScriptBytes(state, old.scriptFrom, old.scriptTo, fresh.scriptFrom);
    const std::uint64_t size = fresh.scriptTo - fresh.scriptFrom;
    const auto grown =
        static_cast<std::int64_t>(size) - static_cast<std::int64_t>(old.scriptTo - old.scriptFrom);
    fresh.scriptFrom = old.scriptFrom;
    fresh.scriptTo = old.scriptFrom + size;
    old = std::move(fresh);
    shiftUploadsAfter(summary, index, grown);
    recountSummary(summary);
    enterDirectory(state, workDir);
}

// Del in the list and J: the upload goes from the script, as if it had never been typed.
void removeUpload(RunState& state, std::size_t index) {
    RunSummary& summary = state.summary;
    const UploadRecord& old = summary.uploads[index];
    replaceScriptBytes(state, old.scriptFrom, old.scriptTo, outputSize(state.script.file));
    shiftUploadsAfter(summary, index, -static_cast<std::int64_t>(old.scriptTo - old.scriptFrom));
    summary.uploads.erase(summary.uploads.begin() + static_cast<std::ptrdiff_t>(index));
    recountSummary(summary);
}

void printLabel(int fg, const char* text) {
    setColor(fg, 1);
    setCursor(questionLabelRow, questionLabelColumn);
    printText(text);
}

// The keys the question on row 20 takes, as the form draws them: "(J)a (N)ein (K)orr. (L)iste"
// for "noch eine Datei senden" once there is an upload, without K and L before and for "gleiches
// Verzeichnis".
void showQuestionKeys(bool mending) {
    constexpr int keysColumn = 31, keysWidth = 27;
    setCursor(questionLabelRow, keysColumn);
    const char* const pieces[] = {"(", "J", ")a (", "N", ")ein (", "K", ")orr. (", "L", ")iste"};
    int shown = 0;
    for (int i = 0; i < (mending ? 9 : 5); ++i) {
        setColor(i % 2 == 1 ? 11 : 14, 1);
        const std::string text = i == 4 && !mending ? ")ein" : pieces[i];
        printText(text);
        shown += static_cast<int>(text.size());
    }
    setColor(14, 1);
    printText(std::string(static_cast<std::size_t>(keysWidth - shown), ' '));
}

// "Upload N entfernen? (J/N)" on the question's row; the label back afterwards.
bool askRemoval(std::size_t index) {
    // Up to column 30: the keys' hint after it stays.
    constexpr int lastColumn = 30;
    const std::string question = "Upload " + std::to_string(index + 1) + " entfernen? (J/N)";
    const int column =
        std::min(questionLabelColumn + static_cast<int>(question.size()) + 1, lastColumn);
    const std::string blank(static_cast<std::size_t>(lastColumn - questionLabelColumn + 1), ' ');
    printLabel(13, blank.c_str());
    printLabel(13, question.c_str());
    showQuestionKeys(false);
    const FormField answerField{questionLabelRow, column, 1};
    blankField(answerField);
    std::string answer;
    while (answer != "J" && answer != "N") {
        answer = upperCased(readField(answerField));
        writeField(answerField, answer);
    }
    printLabel(14, blank.c_str());
    printLabel(14, "noch eine Datei senden : _ ");
    showQuestionKeys(true);
    return answer == "J";
}

// L: the run's uploads in the panel, the last one marked. Up, Down, PgUp and PgDn move the mark;
// Enter enters the marked one again, Del takes it out; Esc goes back to the question. Where the
// script is written in place only the list shows.
void browseUploads(RunState& state) {
    RunSummary& summary = state.summary;
    std::size_t marked = summary.uploads.empty() ? 0 : summary.uploads.size() - 1;
    std::size_t first = 0;
    for (;;) {
        const std::size_t count = summary.uploads.size();
        marked = count == 0 ? 0 : std::min(marked, count - 1);
        first = uploadListFirst(count, marked, first);
        drawUploadList(summary, marked, first);
        setCursor(field::anotherFile.row, field::anotherFile.column);
        const std::string key = waitKey();
        // One character, or NUL and a scan code; a function key's text is neither.
        const bool extended = key.size() == 2 && key[0] == '\0';
        const unsigned char code =
            key.size() == 1 || extended ? static_cast<unsigned char>(key.back()) : 0;
        const bool changes = (!extended && code == keyEnter.ch) || (extended && code == scan::del);
        if (!extended && code == keyEsc.ch) break;
        if (changes && (count == 0 || isWrittenInPlace(state.script.file))) {
            printText("\a");
            continue;
        }
        if (!extended && code == keyEnter.ch) {
            enterUploadInPlaceOf(state, marked);
            return;
        }
        if (!extended) continue;
        const std::size_t page = uploadListPage;
        switch (code) {
        case scan::up: marked = marked > 0 ? marked - 1 : 0; break;
        case scan::down: ++marked; break;
        case scan::pageUp: marked = marked > page ? marked - page : 0; break;
        case scan::pageDown: marked += page; break;
        case scan::del:
            if (askRemoval(marked)) removeUpload(state, marked);
            showQuestionKeys(!summary.uploads.empty());
            break;
        default: break;
        }
    }
    clearUploadPanel();
}

// "noch eine Datei senden": J or N; K enters the last upload again, L lists them all. Where the
// script goes straight to a FIFO or a device nothing can be taken back: the bell, and the panel
// says why.
std::string askAnotherFile(RunState& state) {
    for (;;) {
        const std::string answer = upperCased(readField(field::anotherFile));
        writeField(field::anotherFile, answer);
        if (answer == "J" || answer == "N") return answer;
        if (answer == "L") {
            blankField(field::anotherFile);
            browseUploads(state);
            continue;
        }
        if (answer != "K") continue;
        if (!isWrittenInPlace(state.script.file) && !state.summary.uploads.empty()) {
            enterUploadInPlaceOf(state, state.summary.uploads.size() - 1);
            continue;
        }
        printText("\a");
        if (isWrittenInPlace(state.script.file)) drawUploadPanel(inPlaceNoticeRows());
    }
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
    state.script.betweenBuffers = checkForTermination;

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
        state.workDir = state.spDir;
    } else {
        askMailboxCall(state);
        askOwnCall(state);
        findMailboxAsking(state);
    }

    askDirectory(state, true);
    showDirectory(state);
    listDirectory(state);
    if (!continued) {
        openScript(state);
        writeScriptHeader(state);
    }
    clearEntryFields();

    for (;;) {
        enterUploadDetails(state);
        writeUploadBlocks(state, state.summary.blocks);
        showQuestionKeys(true);
        const std::string answer = askAnotherFile(state);
        if (answer == "N") {
            writeScriptTrailer(state);
            return showExitScreen(state) ? RunOutcome::finished : RunOutcome::finishedWithProblems;
        }
        printLabel(13, "gleiches Verzeichnis   : _ ");
        showQuestionKeys(false);
        bool sameDirectory = askYesNo() == "J";
        clearUploadPanel();
        clearEntryFields();
        printLabel(14, "noch eine Datei senden : _ ");
        showQuestionKeys(!state.summary.uploads.empty());
        // Only the first prompt upper-cases: a later answer reaches the script as typed.
        if (!sameDirectory) askDirectory(state, false);
        listDirectory(state);
        clearEntryFields();
        writeField(field::directory, fieldUnderscores(field::directory));
        showDirectory(state);
    }
}

} // namespace velmor::run
