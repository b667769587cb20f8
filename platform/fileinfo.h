// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Looking at a file without opening it.
#include <cstdint>
#include <string>

namespace velmor::platform {

// True with its size when the DOS path names an ordinary file (or a link to one) on a mapped
// drive; false for an unknown drive, a bad name, a missing file or directory, anything else.
// Never raises and never opens the file.
bool ordinaryFileSize(const std::string& dosPath, std::uint64_t& size);

// True when the DOS path names a directory (or a link to one) on a mapped drive. Never raises.
bool isExistingDirectory(const std::string& dosPath);

} // namespace velmor::platform
