// SPDX-License-Identifier: GPL-3.0-or-later
#include <new>

#include "console/console.h"
#include "platform/error.h"
#include "run/run.h"
#include "script/script.h"
#include "script/summary.h"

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
    {8, 1, "Velmor darf frei kopiert und an andere Funkamateure weitergegeben werden,"},
    {9, 1, "solange es unver\x84ndert bleibt. Ein Verkauf ist nicht erlaubt. Die"},
    {10, 1, "Benutzung geschieht auf eigene Gefahr."},
    {20, 4, "Fragen und Hinweise bitte per Packet-Radio an Q0VEL @ Q0BOX"},
    {21, 4, "oder an die Velmor-Runde auf dem Ortsverbandsabend. 73!"},
};

void placeCursor(const InfoLine& line) {
    setCursor(line.row, line.row == 3 ? 15 : 5);
}

// The report's last step: nothing here may raise, and what the script holds stays as it is.
void closeEveryFileQuietly(RunState& state) {
    try {
        closeScript(state);
    } catch (const RunError&) {
    } catch (const std::bad_alloc&) {
    }
}

// Paths and recipients come from the keyboard and from files: their bytes only show.
void showSummary(const RunState& state) {
    const FileFigures files = lookUpFiles(state.summary);
    int row = 13;
    for (const std::string& line : summaryLines(state, files)) {
        setColor(1, 7);
        setCursor(row++, 5);
        printGlyphs(line);
        printLine("");
    }
}

} // namespace

void showExitScreen(RunState& state) {
    // The files are looked at only once the script is complete, so writing keeps its speed.
    closeScript(state);
    setColor(1, 7);
    clearScreen();
    showSummary(state);
    for (const InfoLine& line : infoLines) {
        setColor(line.fg, 7);
        placeCursor(line);
        printLine(line.text);
    }
    printLine("");
    printLine("");
}

void reportError(RunState& state, int code) {
    setColor(15, 1);
    setCursor(22, 3);
    if (code == 53) {
        // Three texts, so a long path moves only the part that does not fit.
        printText("*** Datei ");
        printGlyphs(state.details.filePath); // a 7PLUS or list path: its bytes only show
        printLine(" nicht vorhanden ***");
    } else {
        printText("*** Im Programm Velmor ist Fehler ");
        printNumber(code);
        printText(" aufgetreten ***");
        setColor(10, 1);
    }
    closeEveryFileQuietly(state);
}

int runWithTrap(RunState& state, const std::string& commandLine) {
    int code = 0;
    try {
        return runVelmor(state, commandLine) == RunOutcome::finished ? 0 : 2;
    } catch (const RunError& e) {
        switch (e.ending) {
        case Ending::interrupted: closeEveryFileQuietly(state); return 130;
        case Ending::signalled: closeEveryFileQuietly(state); return 128 + e.code;
        case Ending::error: code = e.code; break;
        }
    } catch (const std::bad_alloc&) {
        code = 7;
    }
    try {
        reportError(state, code);
    } catch (const std::bad_alloc&) {
        // Memory is gone even for the report's texts: still keep what the script holds.
        closeEveryFileQuietly(state);
    }
    return 1;
}
