// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/upload_panel.h"

#include <algorithm>

#include "state/state.h"

#include "console/console.h"
#include "fields/fields.h"

namespace velmor::run {
using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;
using namespace velmor::console;
using namespace velmor::fields;
using namespace velmor::check;

namespace {

constexpr std::size_t panelRows = filePanel::bottomRow - filePanel::topRow + 1;
constexpr std::size_t cellWidth = filePanel::width;
// The count above the problems and the two rows below them are the panel's own.
constexpr std::size_t problemRows = panelRows - 3;
// A problem takes as many rows as its words need, up to four: a 7PLUS fault with its file name
// needs them; shorter ones leave room for the next.
constexpr std::size_t rowsAProblem = 4;
constexpr char changeKey[] = "K = \x84ndern";

// Rows of the panel's width, broken at blanks, else after a backslash, where a word allows.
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
            const std::size_t folder = text.rfind('\\', end - 1);
            if (blank != std::string::npos && blank > at)
                end = blank;
            else if (folder != std::string::npos && folder >= at)
                end = folder + 1;
        }
        rows.push_back(text.substr(at, end - at));
        at = end;
    }
    return rows;
}

// The problem's longest wording that still wraps into `rows` rows; none where nothing does.
std::vector<std::string> problemInRows(const Problem& problem, std::size_t rows) {
    for (std::size_t width = rows * cellWidth; width > 0; --width) {
        std::vector<std::string> wrapped = wrappedRows(problemText(problem, width));
        if (wrapped.size() <= rows) return wrapped;
    }
    return {};
}

} // namespace

std::vector<std::string> uploadPanelRows(const ScriptCheck& check) {
    const long long count = problemCount(check);
    std::vector<std::string> rows;
    rows.push_back(std::to_string(count) + (count == 1 ? " Problem:" : " Probleme:"));
    long long shown = 0;
    for (const Problem& problem : leadingProblems(check, problemRows)) {
        const std::size_t left = problemRows - (rows.size() - 1);
        const std::vector<std::string> more = problemInRows(problem, std::min(rowsAProblem, left));
        if (more.empty()) break;
        rows.insert(rows.end(), more.begin(), more.end());
        ++shown;
    }
    rows.resize(panelRows - 2);
    if (count > shown) rows.push_back("und " + std::to_string(count - shown) + " weitere");
    rows.resize(panelRows - 1);
    rows.push_back(changeKey);
    return rows;
}

std::vector<std::string> checkUnderWayPanelRows() {
    std::vector<std::string> rows = {"Die Datei wird", "gepr\x81"
                                                       "ft ..."};
    rows.resize(panelRows);
    return rows;
}

std::vector<std::string> checkStoppedPanelRows() {
    std::vector<std::string> rows = {"Die Pr\x81"
                                     "fung wurde",
                                     "abgebrochen."};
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

namespace {

// The name without its folder (or drive): the panel has room for 8.3 and little more.
std::string nameOnly(const std::string& path) {
    const std::size_t cut = path.find_last_of("\\:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// `text` cut to `room`, then `tail` in full.
std::string fitted(const std::string& text, const std::string& tail, std::size_t room) {
    const std::size_t left = room > tail.size() ? room - tail.size() : 0;
    return text.substr(0, left) + tail;
}

std::string recipientText(const UploadRecord& upload, std::size_t room) {
    const std::string& typed = upload.answers.recipient;
    if (upload.listCount > 0 && typed.starts_with("$$"))
        return fitted(nameOnly(withoutLeadingBlanks(typed.substr(2))),
                      " (" + std::to_string(upload.listCount) + ")", room);
    // Calls kept from a continued run: the first and how many.
    if (upload.listCount > 0 && !typed.empty())
        return fitted(typed, " (" + std::to_string(upload.listCount) + ")", room);
    if (!typed.empty()) return typed.substr(0, room);
    return upload.recipients.empty() ? std::string() : upload.recipients.front().substr(0, room);
}

constexpr std::size_t keyRow = panelRows - 1;

} // namespace

std::size_t uploadListFirst(std::size_t count, std::size_t marked, std::size_t first) {
    if (marked < first) first = marked;
    if (marked >= first + uploadListPage) first = marked + 1 - uploadListPage;
    const std::size_t last = count > uploadListPage ? count - uploadListPage : 0;
    return std::min(first, last);
}

std::vector<std::string> uploadListRows(const RunSummary& summary, std::size_t first) {
    const std::size_t count = summary.uploads.size();
    std::vector<std::string> rows;
    rows.push_back(count == 0   ? "Keine Uploads"
                   : count == 1 ? "1 Upload:"
                                : std::to_string(count) + " Uploads:");
    for (std::size_t i = first; i < count && i < first + uploadListPage; ++i) {
        const UploadRecord& upload = summary.uploads[i];
        const std::string number = (upload.problems ? "!" : " ") + std::to_string(i + 1) + " ";
        rows.push_back(number + recipientText(upload, cellWidth - number.size()));
        const std::string parts = " /" + std::to_string(upload.parts);
        std::string file = " " + nameOnly(upload.filePath);
        file = fitted(file, "", cellWidth - parts.size());
        file.resize(cellWidth - parts.size(), ' ');
        rows.push_back(file + parts);
    }
    rows.resize(keyRow);
    rows.push_back("Enter Entf Esc");
    return rows;
}

void drawUploadList(const RunSummary& summary, std::size_t marked, std::size_t first) {
    const std::vector<std::string> rows = uploadListRows(summary, first);
    const std::size_t markedRow = 1 + 2 * (marked - first);
    for (std::size_t i = 0; i < panelRows; ++i) {
        std::string text = rows[i].substr(0, cellWidth);
        text.resize(cellWidth, ' ');
        const bool highlighted = !summary.uploads.empty() && (i == markedRow || i == markedRow + 1);
        if (highlighted)
            setColor(15, 6);
        else
            setColor(i == 0 || i == keyRow ? 14 : 15, 1);
        setCursor(filePanel::topRow + static_cast<int>(i), filePanel::column);
        printGlyphs(text); // recipients and paths come from the keyboard and from files
    }
}

} // namespace velmor::run
