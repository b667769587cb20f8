// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The ordinary files of a directory as a DOS program sees them.
#include <string>
#include <vector>

namespace velmor::platform {

// Names of the ordinary files of `dosDir` (links to ordinary files too) that a DOS program could
// open: no leading '.', 8.3 form, no blank, every character in code page 437. Upper-cased code page
// 437 texts sorted by their bytes, as a DOS emulator's drive shows a folder; of more, the first
// `maxNames` in that order. A missing or unreadable directory gives no names and no error.
std::vector<std::string> listDosFileNames(const std::string& dosDir, std::size_t maxNames);

} // namespace velmor::platform
