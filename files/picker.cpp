// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <string>

#include "console/console.h"
#include "fields/fields.h"
#include "files/files.h"

namespace velmor::files {
using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;
using namespace velmor::console;
using namespace velmor::fields;

namespace {

static_assert(filePanel::width == listingCellWidth, "a cell fills the panel's width");
constexpr int pageSpan = filePanel::bottomRow - filePanel::topRow; // first to last visible cell
constexpr int pageStep = pageSpan + 1;
constexpr int plainFg = 0, plainBg = 2;
constexpr int highlightFg = 15, highlightBg = 6;

struct PickerWindow {
    int firstIndex = 1;                   // cell in the top row: 1, 14, 27 ...
    int lastIndex = 1 + pageSpan;         // cell in the bottom row
    int currentIndex = 1;                 // highlighted cell
    int highlightRow = filePanel::topRow; // screen row of the highlight
};

// A cell as shown and returned: always 17 characters, even for one never listed.
std::string cellText(const FileListing& listing, int index) {
    std::string text;
    if (index >= 1 && index <= maxListingCells) text = listing.cells[index];
    text.resize(listingCellWidth, ' ');
    return text;
}

void drawCell(const FileListing& listing, int index, int row, bool highlighted) {
    if (highlighted)
        setColor(highlightFg, highlightBg);
    else
        setColor(plainFg, plainBg);
    setCursor(row, filePanel::column);
    printText(cellText(listing, index));
}

void drawPage(const FileListing& listing, PickerWindow& window) {
    for (int i = window.firstIndex; i <= window.lastIndex; ++i)
        drawCell(listing, i, filePanel::topRow + (i - window.firstIndex), i == window.firstIndex);
    window.currentIndex = window.firstIndex;
    window.highlightRow = filePanel::topRow;
}

void moveHighlight(const FileListing& listing, PickerWindow& window, int step) {
    drawCell(listing, window.currentIndex, window.highlightRow, false);
    window.currentIndex =
        std::clamp(window.currentIndex + step, window.firstIndex, window.lastIndex);
    window.highlightRow = filePanel::topRow + (window.currentIndex - window.firstIndex);
    drawCell(listing, window.currentIndex, window.highlightRow, true);
}

void turnPage(const FileListing& listing, PickerWindow& window, int step) {
    int first = window.firstIndex + step;
    if (step > 0 && first > listing.listLength) first = listing.listLength - pageSpan;
    // A listing shorter than one page must not page before cell 1.
    window.firstIndex = std::max(first, 1);
    window.lastIndex = window.firstIndex + pageSpan;
    drawPage(listing, window);
}

} // namespace

std::string pickFile(const RunState& state) {
    const FileListing& listing = state.listing;
    PickerWindow window;
    drawPage(listing, window);
    for (;;) {
        // A terminal that cannot hide the cursor shows it on the highlighted cell.
        setCursor(window.highlightRow, filePanel::column);
        const std::string key = waitKey();
        if (key.empty()) continue;
        // NUL + scan code counts by its scan code, so plain "H" acts as Up.
        switch (static_cast<unsigned char>(key.back())) {
        case keyEsc.ch: return "";
        case keyEnter.ch: return upperCased(cellText(listing, window.currentIndex));
        case scan::up: moveHighlight(listing, window, -1); break;
        case scan::down: moveHighlight(listing, window, +1); break;
        case scan::pageDown: turnPage(listing, window, pageStep); break;
        case scan::pageUp: turnPage(listing, window, -pageStep); break;
        default: break;
        }
    }
}

} // namespace velmor::files
