// SPDX-License-Identifier: GPL-3.0-or-later
#include <new>
#include <string_view>
#include <sys/stat.h>

#include "check/check.h"
#include "check/summary.h"
#include "console/console.h"
#include "platform/cp437.h"
#include "platform/environment.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/termination.h"
#include "run/run.h"
#include "script/script.h"

namespace {

struct InfoLine {
    int row;          // screen row
    int fg;           // foreground on light grey
    const char* text; // code page 437
};

// Every line fits between column 5 (15 for the first) and column 80. Rows 13-16 are the run's
// summary.
const InfoLine infoLines[] = {
    {3, 4, "Velmor  -  Version 2.7  -  17.12.1992"},
    {6, 1, "Velmor wurde als Helfer f\x81r das Packet-Radio-Terminal SP geschrieben."},
    {8, 1, "Velmor ist freie Software unter der GNU General Public License, Version 3"},
    {9, 1, "oder jeder sp\x84teren Version. Es darf nach deren Bedingungen weitergegeben"},
    {10, 1, "und ver\x84ndert werden. Velmor kommt ohne jede Gew\x84hrleistung."},
    {20, 4, "Fragen und Hinweise bitte per Packet-Radio an Q0VEL @ Q0BOX"},
    {21, 4, "oder an die Velmor-Runde auf dem Ortsverbandsabend. 73!"},
};

void placeCursor(const InfoLine& line) {
    setCursor(line.row, line.row == 3 ? 15 : 5);
}

// The report's last step: nothing here may raise, and what the script holds stays as it is.
void closeEveryFileQuietly(RunState& state) {
    try {
        abandonScript(state);
    } catch (const RunError&) {
    } catch (const std::bad_alloc&) {
    }
}

// Paths and recipients come from the keyboard and from files: their bytes only show.
void showSummary(const SummaryRows& rows) {
    int row = 13;
    for (const std::string& line : rows) {
        setColor(1, 7);
        setCursor(row++, 5);
        printGlyphs(line);
        printLine("");
    }
}

std::string checkCommandOf(const RunState& state) {
    return checkCommand(state.scriptPath.substr(state.spDir.size()));
}

// The uploads of the run that wrote no block: the script cannot show them.
std::vector<std::string> skippedUploads(const RunSummary& summary) {
    std::vector<std::string> skipped;
    for (const UploadRecord& upload : summary.uploads)
        if (upload.passes > 0 && upload.parts == 0) skipped.push_back(upload.filePath);
    return skipped;
}

// The uploads as entered that wrote a block: a file entered twice is two.
long long enteredUploads(const RunSummary& summary) {
    long long n = 0;
    for (const UploadRecord& upload : summary.uploads)
        if (upload.passes > 0 && upload.parts > 0) ++n;
    return n;
}

// What each code means, for the line on standard error. English: whoever reads standard error
// on Linux reads the system's own messages in it too.
struct CodeWords {
    int code;          // as the report shows it
    const char* words; // plain words, lower case
};
const CodeWords codeWords[] = {
    {5, "a value out of range inside Velmor"},
    {6, "a number too large"},
    {7, "out of memory"},
    {9, "more than 100 recipients"},
    {14, "a line longer than 32,767 bytes"},
    {52, "no file name given"},
    {53, "file not found"},
    {57, "input/output error, or the reader of the script went away"},
    {61, "disk full or file too large"},
    {62, "the file ends too early"},
    {64, "not a usable DOS file name"},
    {67, "too many open files"},
    {68, "no such drive or device"},
    {70, "read-only file system, or the file is busy"},
    {75, "access denied, or not an ordinary file"},
    {76, "folder not found"},
};

const char* wordsForCode(int code) {
    for (const CodeWords& entry : codeWords)
        if (entry.code == code) return entry.words;
    return "unexpected error";
}

} // namespace

std::string checkCommand(const std::string& scriptName) {
    if (scriptName == "Velmor.DO") return "velmor --check";
    // A backslash, a blank or "&" would be the shell's; single quotes keep every byte but "'".
    bool plain = true;
    for (const char c : scriptName) {
        const bool letterOrDigit =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        plain = plain && (letterOrDigit || c == '.' || c == '_' || c == '-');
    }
    std::string quoted = scriptName;
    if (!plain) {
        quoted = "'";
        for (const char c : scriptName)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        quoted += "'";
    }
    return std::string("velmor --check ") + (scriptName.starts_with("-") ? "-- " : "") + quoted;
}

std::string errorExplanation(const RunError& error) {
    std::string line = "velmor: error " + std::to_string(error.code) + ": ";
    if (error.path.empty()) return line + wordsForCode(error.code);
    std::string linuxPath;
    const int mapped = mapLinuxPath(error.path, linuxPath);
    const bool namesDrive = error.path.size() >= 2 && error.path[1] == ':';
    if (mapped == 68 && namesDrive && driveMap().currentDrive < 0)
        line += "drive " + error.path.substr(0, 2) + " is not set: VELMOR_DRIVES is not set";
    else if (mapped == 68 && namesDrive)
        line += "drive " + error.path.substr(0, 2) + " is not in VELMOR_DRIVES";
    else if (mapped != 0)
        line += std::string(wordsForCode(error.code)) + ": " + error.path;
    else
        line += std::string(wordsForCode(error.code)) + ": " + linuxPath;
    return printableText(line);
}

std::string setupHint(const RunState& state, const RunError& error, const std::string& line) {
    // The run meets it at VELMOR.INI, velmor --check at the script: both in SP's folder.
    const bool inSpFolder =
        error.path == state.spDir + "VELMOR.INI" || error.path == state.scriptPath;
    if (!inSpFolder || (error.code != 53 && error.code != 76 && error.code != 68)) return {};
    const bool noSpDir = environmentText("SPDIR").empty();
    const bool noDrives = driveMap().currentDrive < 0;
    if (!noSpDir && !noDrives) return {};
    std::string hint = "; ";
    // The line may have said it already.
    const bool drivesSaid = line.ends_with("VELMOR_DRIVES is not set");
    if (noSpDir && noDrives && !drivesSaid)
        hint += "SPDIR and VELMOR_DRIVES are not set: ";
    else if (noSpDir)
        hint += "SPDIR is not set: ";
    else if (!drivesSaid)
        hint += "VELMOR_DRIVES is not set: ";
    hint += "set ";
    if (noSpDir) hint += "SPDIR to SP's folder as SP sees it (e.g. C:\\SP)";
    if (noSpDir && noDrives) hint += " and ";
    if (noDrives)
        hint += "VELMOR_DRIVES to the DOS drives and their Linux folders (e.g. C=/home/op/dos)";
    if (const std::string examples = exampleConfigFolder(); !examples.empty())
        hint += "; an example VELMOR.INI is in " + examples;
    return printableText(hint);
}

std::string unfinishedScriptNote(const RunState& state) {
    const OutputFile& file = state.script.file;
    if (!file.unfinished) return {};
    struct stat st;
    const bool kept = stat(file.targetPath.c_str(), &st) == 0;
    std::string note = "; " + file.targetPath;
    if (file.targetDamaged)
        note += " is cut short: copying the script into it failed, its earlier content is in " +
                file.earlierPath;
    else
        note += kept ? " keeps its earlier content" : " was not created";
    if (file.sideLost)
        note +=
            ", and its side file " + file.linuxPath + " vanished or was replaced during the run";
    else
        note += file.complete ? ", the complete script is in " +
                                    (file.completePath.empty() ? file.linuxPath : file.completePath)
                              : ", the lines written so far are in " + file.linuxPath;
    return printableText(note);
}

bool showExitScreen(RunState& state) {
    // The files are looked at only once the script is complete, so writing keeps its speed.
    closeScript(state);
    setColor(1, 7);
    clearScreen();
    for (const InfoLine& line : infoLines) {
        setColor(line.fg, 7);
        placeCursor(line);
        printLine(line.text);
    }
    // The side file of the run before, kept when the operator did not go on with it.
    if (!state.script.keptDosPath.empty()) {
        setColor(1, 7);
        setCursor(18, 5);
        printGlyphs(
            ("Die vorzeitig beendete Sitzung liegt in " + state.script.keptDosPath).substr(0, 76));
    }
    // A big text or a slow disk takes a while: the screen says so meanwhile.
    showSummary(checkUnderWayRows(state.scriptPath));
    presentScreen();
    ScriptCheck check;
    SummaryRows rows;
    bool clean = false;
    try {
        const ScriptReading reading =
            checkScript(state.scriptPath, state.spDir, skippedUploads(state.summary), check);
        clean = reading == ScriptReading::checked && problemCount(check) == 0;
        // The script shows a file entered twice in a row under one title as one upload; the run
        // knows how many were entered.
        check.uploads = enteredUploads(state.summary);
        rows = reading == ScriptReading::checked
                   ? summaryRows(state.scriptPath, check, checkCommandOf(state))
                   : checkImpossibleRows(state.scriptPath, 0, checkCommandOf(state));
    } catch (const RunError& e) {
        // Ctrl+C or a signal ends only the check, and a script that cannot be read back (a FIFO,
        // a device) is not checked: either way the script is complete as it stands. The run goes
        // on to its last screen, so a Ctrl+C is spent; a signal stays, and ends it quickly.
        if (e.ending == Ending::interrupted) forgetInterrupt();
        rows = e.ending == Ending::error
                   ? checkImpossibleRows(state.scriptPath, e.code, checkCommandOf(state))
                   : checkStoppedRows(state.scriptPath, checkCommandOf(state));
    }
    showSummary(rows);
    setCursor(22, 1);
    printLine("");
    printLine("");
    return clean;
}

void reportError(RunState& state, int code) {
    setColor(15, 1);
    setCursor(22, 3);
    const ReportWords words = reportWords(code, state.details.filePath);
    printText(words.lead);
    printGlyphs(words.middle); // a 7PLUS or list path: its bytes only show
    if (code == 53) {
        printLine(words.tail);
    } else {
        printText(words.tail);
        setColor(10, 1);
    }
    closeEveryFileQuietly(state);
}

namespace {

int runTrapped(RunState& state, const std::string& commandLine, std::string& explanation) {
    explanation.clear();
    RunError failure;
    try {
        switch (runVelmor(state, commandLine)) {
        case RunOutcome::finished: return 0;
        case RunOutcome::finishedWithProblems: return 3;
        }
        return 2;
    } catch (const RunError& e) {
        switch (e.ending) {
        case Ending::interrupted:
            closeEveryFileQuietly(state);
            explanation = unfinishedScriptNote(state);
            if (!explanation.empty()) explanation = "velmor: stopped by Ctrl+C" + explanation;
            return 130;
        case Ending::signalled:
            closeEveryFileQuietly(state);
            explanation = unfinishedScriptNote(state);
            if (!explanation.empty())
                explanation = "velmor: stopped by signal " + std::to_string(e.code) + explanation;
            return 128 + e.code;
        case Ending::error: failure = e; break;
        }
    } catch (const std::bad_alloc&) {
        failure = RunError{7, "allocate", {}, Ending::error};
    }
    try {
        // The script's own file went missing: the report names the script, not the last upload.
        const bool sideLost = state.script.file.sideLost;
        if (sideLost) state.details.filePath = state.scriptPath;
        reportError(state, failure.code);
        const OutputFile& file = state.script.file;
        explanation = sideLost ? "velmor: error " + std::to_string(failure.code) +
                                     ": the script was not finished"
                               : errorExplanation(failure);
        // The script's own file failed elsewhere than at its name: where, in plain words.
        if (!sideLost && failure.path == state.scriptPath && !file.failedPath.empty())
            explanation = printableText(
                "velmor: error " + std::to_string(failure.code) + ": " +
                (file.failedWords.empty() ? wordsForCode(failure.code) : file.failedWords) + ": " +
                file.failedPath);
        explanation += setupHint(state, failure, explanation) + unfinishedScriptNote(state);
    } catch (const std::bad_alloc&) {
        // Memory is gone even for the report's texts: still keep what the script holds.
        closeEveryFileQuietly(state);
    }
    return 1;
}

} // namespace

int runWithTrap(RunState& state, const std::string& commandLine, std::string& explanation) {
    const int status = runTrapped(state, commandLine, explanation);
    // A run that ended before its script was begun leaves no side file of its own.
    releaseOutputFile(state.script.file);
    return status;
}
