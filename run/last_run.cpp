// SPDX-License-Identifier: GPL-3.0-or-later
// What the last run on this script left behind: a finished script cut off on its way into place,
// or the side file of a run that died, which the operator may go on with.
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "check/reader.h"
#include "config/config.h"
#include "console/console.h"
#include "core/text.h"
#include "platform/cp437.h"
#include "platform/error.h"
#include "platform/retrying.h"
#include "run/run.h"
#include "script/script.h"

namespace velmor::run {
using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;
using namespace velmor::console;
using namespace velmor::config;
using namespace velmor::script;
using namespace velmor::check;

namespace {

// The first lines of the side file, as written: enough for any header.
std::vector<std::string> headLines(const std::string& path) {
    std::vector<std::string> lines;
    const int fd = openRetrying(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) raiseErrno(errno, "open", path);
    std::string text(64 * 1024, '\0');
    const ssize_t n = preadRetrying(fd, text.data(), text.size(), 0);
    const int err = errno;
    close(fd);
    if (n < 0) raiseErrno(err, "read", path);
    text.resize(static_cast<std::size_t>(n));
    for (std::size_t at = 0; lines.size() < 5;) {
        const std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) break;
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// The mailbox line whose column1 is `call`, into state; false where VELMOR.INI has none.
bool findMailboxOf(RunState& state, const std::string& call) {
    state.boxCall = call;
    state.defaultDir = state.spDir;
    return !call.empty() && findMailbox(state) && state.mailbox.column1 == call;
}

// Where the header ends: "!" + own call (where there is one), column1, column2, and "!!P" with
// column2 once more. Sets ownCall, sOption and, where VELMOR.INI still knows the mailbox, boxCall
// and mailbox.
std::uint64_t readHeader(RunState& state, const std::vector<std::string>& lines, bool& known) {
    std::size_t own = !lines.empty() && lines[0].starts_with("!") ? 1 : 0;
    known = lines.size() > own + 1 && findMailboxOf(state, lines[own]);
    // A mailbox call may itself begin with "!".
    if (!known && own == 1 && lines.size() > 1 && findMailboxOf(state, lines[0])) {
        own = 0;
        known = true;
    }
    if (!known && lines.size() > own) state.boxCall = lines[own];
    state.ownCall = own == 1 ? lines[0].substr(1) : "";
    std::size_t count = own + 2;
    state.sOption = lines.size() > own + 3 && lines[own + 2] == "!!P";
    if (state.sOption) count += 2;
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < count && i < lines.size(); ++i)
        bytes += lines[i].size() + 2;
    return bytes;
}

std::uint64_t blockBytes(const MailboxEntry& box, const SendBlock& block) {
    return 3 + box.column3.size() + 2 + block.sendLine.size() + 2 + 3 + box.column4.size() + 2 +
           block.title.size() + 2 + 3 + box.column2.size() + 2 + 3 + block.path.size() +
           (block.asText ? 5 : 0) + 2;
}

// The recipient and route whose send line is `sendLine`, split so that sendLineOf gives the same
// bytes back: a recipient typed with " @ " in it goes with the route.
void splitSendLine(std::string_view sendLine, std::string& recipient, std::string& route) {
    const std::string rest(sendLine.substr(std::min<std::size_t>(2, sendLine.size())));
    const std::size_t at = rest.find(" @ ");
    recipient = rest;
    route.clear();
    if (at == std::string::npos) return;
    if (sendLineOf(rest.substr(0, at), rest.substr(at + 3)) != sendLine) return;
    recipient = rest.substr(0, at);
    route = rest.substr(at + 3);
}

// What the fields of an upload showed, from its first block: the file's folder is the one it
// was entered in, its name what was typed. A name that ends in blanks can only have been typed
// with its path, which is then kept whole.
UploadAnswers answersOf(const SendBlock& block, const std::string& recipient,
                        const std::string& route, std::string& workDir) {
    UploadAnswers a;
    a.recipient = recipient;
    a.atBbs = route;
    const std::string path(block.path);
    const std::size_t cut = path.rfind('\\');
    a.fileName = path;
    workDir.clear();
    if (cut != std::string::npos && !path.ends_with(' ')) {
        workDir = path.substr(0, cut + 1);
        a.fileName = path.substr(cut + 1);
    }
    a.title = std::string(block.title);
    a.transferKind = block.asText ? "T" : "B";
    // A .B01 series' title ends in "/" and its count, which gives as many parts again.
    if (fileKind(path) == FileKind::binaryParts) {
        const std::size_t slash = a.title.rfind('/');
        if (slash != std::string::npos)
            a.partCount = withoutLeadingBlanks(a.title.substr(slash + 1));
    }
    return a;
}

// Reads a dead run's blocks back into its uploads, as complete as the run kept them. Its blocks
// hold no list file's name: an upload to several calls (a pass a call, one file, title and
// route) offers its first call, and its answers keep all of them, so that entering it again
// without changing the recipient sends to every one of them again, as a list would.
// One file sent twice in a row with the same title and route to other calls reads as one such
// upload: its blocks are the same.
struct UploadReading {
    RunSummary& summary;
    std::uint64_t at;       // the script's bytes read so far
    long long lastPart = 0; // of the pass being read
    std::string lastRecipient;
    std::string route; // of the upload being read
};

void countBlock(UploadReading& reading, const MailboxEntry& box, const SendBlock& block) {
    RunSummary& summary = reading.summary;
    const std::string path(block.path);
    std::string recipient, route;
    splitSendLine(block.sendLine, recipient, route);
    const std::uint64_t from = reading.at;
    reading.at += blockBytes(box, block);
    ++summary.blocks;
    if (!summary.uploads.empty()) {
        UploadRecord& upload = summary.uploads.back();
        const bool series =
            upload.kind == FileKind::sevenPlusParts || upload.kind == FileKind::binaryParts;
        const bool sameUpload =
            route == reading.route && upload.answers.transferKind == (block.asText ? "T" : "B");
        bool grows = false;
        if (series && sameUpload && recipient == reading.lastRecipient &&
            path == partPath(upload.filePath, partLetter(upload.kind), reading.lastPart + 1)) {
            ++reading.lastPart;
            if (upload.passes == 1) upload.parts = reading.lastPart;
            grows = true;
        } else if (sameUpload && upload.passes < maxRecipients && path == upload.filePath &&
                   block.title == upload.answers.title &&
                   std::find(upload.recipients.begin(), upload.recipients.end(), recipient) ==
                       upload.recipients.end()) {
            ++upload.passes;
            upload.recipients.push_back(recipient);
            upload.listCount = upload.passes;
            upload.answers.calls = upload.recipients;
            reading.lastPart = 1;
            reading.lastRecipient = recipient;
            grows = true;
        }
        if (grows) {
            ++upload.blocks;
            upload.scriptTo = reading.at;
            return;
        }
    }
    UploadRecord upload;
    upload.filePath = path;
    upload.kind = fileKind(path);
    upload.parts = 1;
    upload.passes = 1;
    upload.blocks = 1;
    upload.recipients.assign(1, recipient);
    upload.scriptFrom = from;
    upload.scriptTo = reading.at;
    upload.answers = answersOf(block, recipient, route, upload.workDir);
    summary.uploads.push_back(std::move(upload));
    reading.lastPart = 1;
    reading.lastRecipient = recipient;
    reading.route = route;
}

struct LastRun {
    bool known = false;     // VELMOR.INI still has the mailbox of its header
    std::uint64_t keep = 0; // bytes of its header and whole blocks
    RunSummary summary;     // its uploads
};

LastRun readLastRun(RunState& state, const std::string& side) {
    LastRun last;
    last.keep = readHeader(state, headLines(side), last.known);
    UploadReading reading{last.summary, last.keep, 0, {}, {}};
    ScriptShape shape;
    const std::uint64_t header = last.keep;
    // Read as blocks of the mailbox found; where it is not known, by their shape alone.
    readScriptBlocks(side, true, last.known ? header : 0, state.spDir, last.known, state.mailbox,
                     shape, [&](const SendBlock& block) {
                         countBlock(reading, state.mailbox, block);
                         return true;
                     });
    if (last.known) last.keep = reading.at;
    return last;
}

// "Fortsetzen? (J/N)" below what it asks about: J or N. On the start-up screen, before the
// form: Enter's line end moves nothing there.
std::string askToContinue() {
    std::string typed;
    while (typed != "J" && typed != "N") {
        setColor(15, 1);
        setCursor(5, 3);
        printText("Fortsetzen? (J/N) " + std::string(typed.size(), ' '));
        setCursor(5, 21);
        typed = upperCased(readLine({}));
    }
    return typed;
}

// Rows 2 and 3 from column 3, broken at a blank.
void showQuestion(const std::string& text) {
    setColor(15, 1);
    for (int row = 2; row <= 3; ++row) {
        setCursor(row, 3);
        printText(std::string(77, ' '));
    }
    std::size_t cut = text.size() <= 77 ? text.size() : text.rfind(' ', 77);
    if (cut == std::string::npos || cut == 0) cut = 77;
    setCursor(2, 3);
    printGlyphs(text.substr(0, cut));
    setCursor(3, 3);
    printGlyphs(text.substr(cut == text.size() ? cut : cut + 1).substr(0, 77));
}

std::string counted(long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

void placeLastRunScript(RunState& state) {
    OutputFile& file = state.script.file;
    // A run started without main's claim (a test's) claims here.
    if (file.targetPath.empty() && !file.opened) {
        std::string held;
        bool unopenable = false;
        if (!claimOutputFile(file, state.scriptPath, held, &unopenable))
            raiseError(70, "lock", state.scriptPath);
    }
    if (std::string line = placeCutOffScript(file); !line.empty())
        state.script.notes.push_back(printableText(line));
}

bool offerLastRun(RunState& state) {
    OutputFile& file = state.script.file;
    const std::string side = deadSideFile(file);
    if (side.empty()) return false;
    RunState probe;
    probe.spDir = state.spDir;
    LastRun last = readLastRun(probe, side);
    const std::string dosSide = state.scriptPath + ".$$$";
    const std::string lead =
        "Die letzte Sitzung endete vorzeitig: " +
        counted(static_cast<long long>(last.summary.uploads.size()), "Upload", "Uploads") + ", " +
        counted(last.summary.blocks, "Sendeblock",
                "Sendebl\x94"
                "cke") +
        " (" + dosSide + ").";
    bool goOn = false;
    std::string shown = lead;
    for (;;) {
        showQuestion(shown);
        goOn = askToContinue() == "J";
        if (!goOn || last.known) break;
        // Its mailbox has gone from VELMOR.INI: without its columns no block can follow.
        shown = "BoxenCall " + probe.boxCall + " nicht in Velmor.INI Datei vorhanden (" + dosSide +
                ").";
    }
    if (!goOn) {
        state.script.keptPath = keepDeadSideFile(file);
        const std::string name = state.script.keptPath.substr(state.script.keptPath.rfind('/') + 1);
        state.script.keptDosPath = state.spDir + name;
        state.script.notes.push_back(
            printableText("velmor: the side file of the last run, which ended early, is kept as " +
                          state.script.keptPath));
        return false;
    }
    state.boxCall = probe.boxCall;
    state.ownCall = probe.ownCall;
    state.sOption = probe.sOption;
    state.mailbox = probe.mailbox;
    state.defaultDir = probe.defaultDir;
    continueDeadSideFile(file, last.keep);
    // Its uploads are this run's: the summary counts them, K and the check see them.
    state.summary = std::move(last.summary);
    return true;
}

} // namespace velmor::run
