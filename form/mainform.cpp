// SPDX-License-Identifier: GPL-3.0-or-later
#include <initializer_list>
#include <string>
#include <vector>

#include "console/console.h"
#include "fields/fields.h"
#include "form/form.h"

namespace velmor::form {
using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;
using namespace velmor::console;
using namespace velmor::fields;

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

// The panel's frame stands in column 60: a blank column, the picker's cells, a blank column.
constexpr int panelFrameColumn = filePanel::column - 2;
constexpr int leftInside = panelFrameColumn - 2;  // columns 2-59
constexpr int panelInside = filePanel::width + 2; // columns 61-79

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

// An entry field of rows 8-20 and what follows it: blanks to the panel frame, the empty panel,
// the frame.
std::string fieldRest(const FormField& f) {
    return fieldUnderscores(f) + repeated(panelFrameColumn - f.column - f.width, ' ') + dVertical +
           repeated(panelInside, ' ') + dVertical;
}

// "MM-DD-YYYY" as the form shows it: DD.MM.YY.
std::string formDate(const std::string& date) {
    return date.substr(3, 2) + "." + date.substr(0, 2) + "." + date.substr(8, 2);
}

std::vector<FormPiece> formPieces(const std::string& date, bool mending) {
    const std::string v(1, dVertical);
    const std::string blankRow = v + repeated(leftInside, ' ') + v + repeated(panelInside, ' ') + v;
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
        {fieldUnderscores(field::mailbox), fieldFg, formBg},
        {"       unter dem Call: ", labelFg, formBg},
        {fieldUnderscores(field::ownCall) + "   ", fieldFg, formBg},
        {v, frameFg, formBg},
        {frameRow(dTeeRight, dHorizontal, dTeeDown, dTeeLeft, {leftInside, panelInside}), frameFg,
         formBg},
        {v, frameFg, formBg},
        {" Aktuelles Verzeichnis  : ", labelFg, formBg},
        {fieldUnderscores(field::directory) + " ", fieldFg, formBg},
        {v, frameFg, formBg},
        {"   Dateiauswahl    ", nameFg, formBg},
        {v, frameFg, formBg},
        {frameRow(sTeeRight, sHorizontal, sCross, sTeeLeft, {leftInside, panelInside}), frameFg,
         formBg},
        {v + " Rubrik oder Call       : " + fieldRest(field::recipient), frameFg, formBg},
        {blankRow, frameFg, formBg},
        {v + " @ BBS z.B. alle, " + exampleCall + " : " + fieldRest(field::atBbs), frameFg, formBg},
        {blankRow, frameFg, formBg},
        {v + " Dateiname [ENTER=Ausw.]: " + fieldRest(field::fileName), frameFg, formBg},
        {blankRow, frameFg, formBg},
        {v + " Titel (7+/BS automa.)  : " + fieldRest(field::title), frameFg, formBg},
        {blankRow, frameFg, formBg},
        {v + " (", frameFg, formBg},
        {"T", keyFg, formBg},
        {")ext oder (", frameFg, formBg},
        {"B", keyFg, formBg},
        {")in\x84r    : " + fieldRest(field::transferKind), frameFg, formBg},
        {blankRow, frameFg, formBg},
        {v + " Anzahl Dateien bei BS  : " + fieldRest(field::partCount), frameFg, formBg},
        {blankRow, frameFg, formBg},
        {v + " noch eine Datei senden : " + fieldUnderscores(field::anotherFile) + "  (", frameFg,
         formBg},
        {"J", keyFg, formBg},
        {")a (", frameFg, formBg},
        {"N", keyFg, formBg},
        // K and L once there is an upload to mend or list.
        {mending ? ")ein (" : ")ein" + repeated(18, ' ') + v + repeated(panelInside, ' ') + v,
         frameFg, formBg},
        {mending ? "K" : "", keyFg, formBg},
        {mending ? ")orr. (" : "", frameFg, formBg},
        {mending ? "L" : "", keyFg, formBg},
        {mending ? ")iste  " + v + repeated(panelInside, ' ') + v : "", frameFg, formBg},
        {v + repeated(leftInside, ' ') + v, frameFg, formBg},
        {" PgUp PgDw ESC \x18 \x19 ", 13, 0},
        {v, frameFg, formBg},
        {frameRow(dBottomLeft, dHorizontal, dTeeUp, dBottomRight, {leftInside, panelInside}),
         frameFg, formBg},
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

} // namespace

void drawMainForm(const RunState& state, bool withLegend) {
    setColor(7, 0);
    clearScreen();
    setCursor(1, 1);
    // Rows of exactly 80 characters follow one another without cursor placement.
    for (const FormPiece& piece :
         formPieces(formDate(currentDate()), !state.summary.uploads.empty())) {
        setColor(piece.fg, piece.bg);
        printText(piece.text);
    }
    setColor(frameFg, formBg);
    if (withLegend) drawLegend(state.softKeys);
}

void clearEntryFields() {
    setColor(frameFg, formBg);
    for (const FormField& f : uploadFields)
        blankField(f);
}

} // namespace velmor::form
