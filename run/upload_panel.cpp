// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/upload_panel.h"

#include <algorithm>

#include "console/console.h"
#include "form/fields.h"

namespace {

constexpr std::size_t panelRows = filePanel::bottomRow - filePanel::topRow + 1;
constexpr std::size_t cellWidth = filePanel::width;
// The count above the problems and the two rows below them are the panel's own.
constexpr std::size_t problemRows = panelRows - 3;
// A problem takes two rows where its words allow, else one in fewer words.
constexpr std::size_t rowsAProblem = 2;
constexpr char changeKey[] = "K = \x84ndern";

// Rows of the panel's width, broken at blanks where a word allows.
std::vector<std::string> wrappedRows(const std::string& text) {
    std::vector<std::string> rows;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && text[at] == ' ')
            ++at;
        if (at == text.size()) break;
        std::size_t end = std::min(at + cellWidth, text.size());
        if (end < text.size() && text[end] != ' ') {
            const std::size_t blank = text.rfind(' ', end);
            if (blank != std::string::npos && blank > at) end = blank;
        }
        rows.push_back(text.substr(at, end - at));
        at = end;
    }
    return rows;
}

} // namespace

std::vector<std::string> uploadPanelRows(const ScriptCheck& check) {
    const long long count = problemCount(check);
    std::vector<std::string> rows;
    rows.push_back(std::to_string(count) + (count == 1 ? " Problem:" : " Probleme:"));
    long long shown = 0;
    for (const Problem& problem : leadingProblems(check, problemRows)) {
        std::vector<std::string> more = wrappedRows(problemText(problem, rowsAProblem * cellWidth));
        if (more.size() > rowsAProblem) more = wrappedRows(problemText(problem, cellWidth));
        if (rows.size() - 1 + more.size() > problemRows) break;
        rows.insert(rows.end(), more.begin(), more.end());
        ++shown;
    }
    rows.resize(panelRows - 2);
    if (count > shown) rows.push_back("und " + std::to_string(count - shown) + " weitere");
    rows.resize(panelRows - 1);
    rows.push_back(changeKey);
    return rows;
}

std::vector<std::string> inPlaceNoticeRows() {
    std::vector<std::string> rows = {
        "K geht hier nicht", "Die Befehlsdatei", "geht direkt in", "eine FIFO oder",
        "ein Ger\x84t: was", "geschrieben ist,", "bleibt stehen.",
    };
    rows.resize(panelRows);
    return rows;
}

void drawUploadPanel(const std::vector<std::string>& rows) {
    for (std::size_t i = 0; i < panelRows; ++i) {
        std::string text = i < rows.size() ? rows[i].substr(0, cellWidth) : std::string();
        text.resize(cellWidth, ' ');
        // The count and the key stand out from the problems between them.
        setColor(i == 0 || i + 1 == panelRows ? 14 : 15, 1);
        setCursor(filePanel::topRow + static_cast<int>(i), filePanel::column);
        printGlyphs(text); // paths and send lines come from the keyboard and from files
    }
}

void clearUploadPanel() {
    setColor(14, 1);
    for (int row = filePanel::topRow; row <= filePanel::bottomRow; ++row) {
        setCursor(row, filePanel::column);
        printText(std::string(cellWidth, ' '));
    }
}
