// SPDX-License-Identifier: GPL-3.0-or-later
// The error report: its words on the screen, and the line for standard error once the terminal
// is restored, with hints for a first run.
#include "run/error_report.h"

#include <new>
#include <sys/stat.h>

#include "console/console.h"
#include "platform/cp437.h"
#include "platform/environment.h"
#include "platform/paths.h"
#include "script/script.h"

namespace velmor::run {
using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;
using namespace velmor::console;
using namespace velmor::script;

namespace {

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

// The report's last step: nothing here may raise, and what the script holds stays as it is.
void closeEveryFileQuietly(RunState& state) {
    try {
        abandonScript(state);
    } catch (const RunError&) {
    } catch (const std::bad_alloc&) {
    }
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

void reportError(RunState& state, const RunError& error) {
    const int code = error.code;
    setColor(15, 1);
    setCursor(22, 3);
    // A missing file is the one the error names: a list, a 7PLUS file, VELMOR.INI, the script.
    const ReportWords words = reportWords(code, error.path);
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

std::string stopExplanation(const RunState& state, const RunError& stop) {
    const std::string note = unfinishedScriptNote(state);
    if (note.empty()) return {};
    return (stop.ending == Ending::interrupted
                ? std::string("velmor: stopped by Ctrl+C")
                : "velmor: stopped by signal " + std::to_string(stop.code)) +
           note;
}

std::string reportRunError(RunState& state, const RunError& failure) {
    const bool sideLost = state.script.file.sideLost;
    reportError(state, failure);
    const OutputFile& file = state.script.file;
    std::string explanation =
        sideLost ? "velmor: error " + std::to_string(failure.code) + ": the script was not finished"
                 : errorExplanation(failure);
    // The script's own file failed elsewhere than at its name: where, in plain words.
    if (!sideLost && failure.path == state.scriptPath && !file.failedPath.empty())
        explanation = printableText(
            "velmor: error " + std::to_string(failure.code) + ": " +
            (file.failedWords.empty() ? wordsForCode(failure.code) : file.failedWords) + ": " +
            file.failedPath);
    explanation += setupHint(state, failure, explanation) + unfinishedScriptNote(state);
    return explanation;
}

} // namespace velmor::run
