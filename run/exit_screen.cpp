// SPDX-License-Identifier: GPL-3.0-or-later
// The information screen that ends a run: the closed script checked once more, as SP will read it.
#include "run/exit_screen.h"

#include "check/check.h"
#include "check/summary.h"
#include "console/console.h"
#include "core/error.h"
#include "platform/termination.h"
#include "script/script.h"

namespace velmor::run {
using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;
using namespace velmor::console;
using namespace velmor::script;
using namespace velmor::check;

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
    std::string quoted;
    if (plain) {
        quoted = scriptName;
    } else {
        quoted.push_back('\'');
        for (const char c : scriptName) {
            if (c == '\'')
                quoted += "'\\''";
            else
                quoted.push_back(c);
        }
        quoted.push_back('\'');
    }
    return std::string("velmor --check ") + (scriptName.starts_with("-") ? "-- " : "") + quoted;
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

} // namespace velmor::run
