// SPDX-License-Identifier: GPL-3.0-or-later
#include <string>
#include <vector>

#include "files/files.h"
#include "platform/directory.h"

namespace velmor::files {
using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;

namespace {

constexpr int pageCells = 13; // cells the picker shows at a time
constexpr int nameWidth = 12; // NAME.EXT at its longest
constexpr int cellGap = listingCellWidth - nameWidth;

// Codes below 32 act as controls when printed (bell, line end, clear screen ...); such a name
// would wreck the panel, and no DOS program could open it anyway.
bool holdsControlByte(const std::string& name) {
    for (unsigned char ch : name)
        if (ch < 32) return true;
    return false;
}

std::string cellForName(const std::string& name) {
    std::string cell = name.substr(0, nameWidth);
    cell.resize(nameWidth, ' ');
    cell.append(cellGap, ' ');
    return cell;
}

} // namespace

void listDirectory(RunState& state) {
    FileListing& listing = state.listing;
    const std::vector<std::string> names = listDosFileNames(state.workDir, maxListedFiles);
    int foundCount = 0;
    for (const std::string& name : names) {
        if (foundCount == maxListedFiles) break;
        if (name.empty() || holdsControlByte(name)) continue;
        ++foundCount;
        listing.cells[foundCount] = cellForName(name);
    }
    // Always at least one blank cell after the names, and whole pages only.
    listing.listLength = pageCells + pageCells * (foundCount / pageCells);
    for (int i = foundCount + 1; i <= listing.listLength; ++i)
        listing.cells[i] = std::string(listingCellWidth, ' ');
}

} // namespace velmor::files
