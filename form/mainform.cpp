// SPDX-License-Identifier: GPL-3.0-or-later
#include <initializer_list>
#include <string>
#include <vector>

#include "console/console.h"
#include "form/form.h"

namespace {

constexpr char titleCell[] = " Befehlsdatei f\x81r SP: Uploads zur Mailbox vorbereiten ";
static_assert(sizeof titleCell - 1 == 54, "the title cell is 54 characters wide");
constexpr char exampleCall[] = "Q0BOX";
static_assert(sizeof exampleCall - 1 == 5, "the example call fills columns 20-24");

// Code page 437 frame characters.
constexpr char dTopLeft = '\xC9', dHorizontal = '\xCD', dTeeDown = '\xCB', dTopRight = '\xBB',
               dVertical = '\xBA', dTeeRight = '\xCC', dTeeUp = '\xCA', dTeeLeft = '\xB9',
               sTeeRight = '\xC7', sHorizontal = '\xC4', sCross = '\xD7', sTeeLeft = '\xB6',
               dBottomLeft = '\xC8', dBottomRight = '\xBC';

constexpr int frameFg = 14, labelFg = 11, nameFg = 10, fieldFg = 15, keyFg = 11, formBg = 1;

struct FormPiece {
    std::string text; // written as it stands, by the output rules
    int fg;           // foreground of the piece
    int bg;           // background of the piece
};

std::string repeated(int count, char ch) {
    return std::string(static_cast<std::size_t>(count), ch);
}

// A frame row: runs of `fill` between the corners, separated by `tee`.
std::string frameRow(char left, char fill, char tee, char right, std::initializer_list<int> runs) {
    std::string row(1, left);
    bool first = true;
    for (int run : runs) {
        if (!first) row += tee;
        row += repeated(run, fill);
        first = false;
    }
    return row + right;
}

// The rows 8-20 tail after an entry field: blanks to the panel frame, the empty panel, the frame.
std::string panelTail(int blanks) {
    return repeated(blanks, ' ') + dVertical + repeated(19, ' ') + dVertical;
}

// "MM-DD-YYYY" as the form shows it: DD.MM.YY.
std::string formDate(const std::string& date) {
    return date.substr(3, 2) + "." + date.substr(0, 2) + "." + date.substr(8, 2);
}

std::vector<FormPiece> formPieces(const std::string& date) {
    const std::string v(1, dVertical);
    const std::string blankRow = v + repeated(58, ' ') + v + repeated(19, ' ') + v;
    return {
        {frameRow(dTopLeft, dHorizontal, dTeeDown, dTopRight, {12, 54, 10}), frameFg, formBg},
        {v, frameFg, formBg},
        {" Velmor 2.7 ", nameFg, formBg},
        {v, frameFg, formBg},
        {titleCell, nameFg, formBg},
        {v + " ", frameFg, formBg},
        {date, nameFg, formBg},
        {" " + v, frameFg, formBg},
        {frameRow(dTeeRight, dHorizontal, dTeeUp, dTeeLeft, {12, 54, 10}), frameFg, formBg},
        {v, frameFg, formBg},
        {" Daten\x81"
         "bertragung zu Box: ",
         labelFg, formBg},
        {repeated(13, '_'), fieldFg, formBg},
        {"       unter dem Call: ", labelFg, formBg},
        {repeated(13, '_') + "   ", fieldFg, formBg},
        {v, frameFg, formBg},
        {frameRow(dTeeRight, dHorizontal, dTeeDown, dTeeLeft, {58, 19}), frameFg, formBg},
        {v, frameFg, formBg},
        {" Aktuelles Verzeichnis  : ", labelFg, formBg},
        {repeated(31, '_') + " ", fieldFg, formBg},
        {v, frameFg, formBg},
        {"   Dateiauswahl    ", nameFg, formBg},
        {v, frameFg, formBg},
        {frameRow(sTeeRight, sHorizontal, sCross, sTeeLeft, {58, 19}), frameFg, formBg},
        {v + " Rubrik oder Call       : " + repeated(13, '_') + panelTail(19), frameFg, formBg},
        {blankRow, frameFg, formBg},
        {v + " @ BBS z.B. alle, " + exampleCall + " : " + repeated(13, '_') + panelTail(19),
         frameFg, formBg},
        {blankRow, frameFg, formBg},
        {v + " Dateiname [ENTER=Ausw.]: " + repeated(31, '_') + panelTail(1), frameFg, formBg},
        {blankRow, frameFg, formBg},
        {v + " Titel (7+/BS automa.)  : " + repeated(31, '_') + panelTail(1), frameFg, formBg},
        {blankRow, frameFg, formBg},
        {v + " (", frameFg, formBg},
        {"T", keyFg, formBg},
        {")ext oder (", frameFg, formBg},
        {"B", keyFg, formBg},
        {")in\x84r    : _" + panelTail(31), frameFg, formBg},
        {blankRow, frameFg, formBg},
        {v + " Anzahl Dateien bei BS  : __" + panelTail(30), frameFg, formBg},
        {blankRow, frameFg, formBg},
        {v + " noch eine Datei senden : _        (", frameFg, formBg},
        {"J", keyFg, formBg},
        {")a  oder (", frameFg, formBg},
        {"N", keyFg, formBg},
        {")ein      " + v + repeated(19, ' ') + v, frameFg, formBg},
        {v + repeated(58, ' ') + v, frameFg, formBg},
        {" PgUp PgDw ESC \x18 \x19 ", 13, 0},
        {v, frameFg, formBg},
        {frameRow(dBottomLeft, dHorizontal, dTeeUp, dBottomRight, {58, 19}), frameFg, formBg},
        {repeated(80, ' '), frameFg, formBg},
        {repeated(80, ' '), frameFg, formBg},
    };
}

struct LegendEntry {
    int row;           // 23 for F1-F5, 24 for F6-F10
    int column;        // of the label
    const char* label; // "F1=" ... "F9=", and "F0=" for F10
};

constexpr LegendEntry legendEntries[11] = {
    {0, 0, ""},      {23, 2, "F1="},  {23, 18, "F2="}, {23, 34, "F3="},
    {23, 49, "F4="}, {23, 65, "F5="}, {24, 2, "F6="},  {24, 18, "F7="},
    {24, 34, "F8="}, {24, 49, "F9="}, {24, 65, "F0="},
};

// Text, then 15 blanks, cut to the 12 cells.
std::string legendText(const std::string& text) {
    return (text + repeated(15, ' ')).substr(0, 12);
}

void drawLegend(const SoftKeyTable& keys) {
    for (int k = 1; k <= 10; ++k) {
        const LegendEntry& entry = legendEntries[k];
        setCursor(entry.row, entry.column);
        setColor(4, 3);
        printText(entry.label);
        if (!keys.texts[k].empty()) {
            setColor(0, 3);
            // From a hand-edited file: a form feed or tab must show, not clear or scroll the form.
            printGlyphs(legendText(keys.texts[k]));
        }
    }
    setColor(frameFg, formBg);
}

struct EntryField {
    int row;   // the field starts in column 28
    int width; // underscores
};

constexpr EntryField entryFields[] = {{8, 13}, {10, 13}, {12, 31}, {14, 31},
                                      {16, 1}, {18, 2},  {20, 1}};

} // namespace

const char* const formTitleText = titleCell;
const char* const formExampleCall = exampleCall;

void drawMainForm(const RunState& state, bool withLegend) {
    setColor(7, 0);
    clearScreen();
    setCursor(1, 1);
    // Rows of exactly 80 characters follow one another without cursor placement.
    for (const FormPiece& piece : formPieces(formDate(currentDate()))) {
        setColor(piece.fg, piece.bg);
        printText(piece.text);
    }
    setColor(frameFg, formBg);
    if (withLegend) drawLegend(state.softKeys);
}

void clearEntryFields() {
    setColor(frameFg, formBg);
    for (const EntryField& field : entryFields) {
        setCursor(field.row, 28);
        printText(repeated(field.width, '_'));
    }
}
