// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fileinfo.h"

#include <sys/stat.h>

#include "platform/paths.h"

namespace velmor::platform {

// Answers questions about a DOS path by mapping it to a Linux path and calling stat, which follows
// links; a failed mapping or stat gives false.
bool ordinaryFileSize(const std::string& dosPath, std::uint64_t& size) {
    std::string linuxPath;
    if (mapLinuxPath(dosPath, linuxPath) != 0) return false;
    struct stat info {};
    if (stat(linuxPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    // Reached only on success: after a false the caller's size is unchanged.
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

bool isExistingDirectory(const std::string& dosPath) {
    std::string linuxPath;
    if (mapLinuxPath(dosPath, linuxPath) != 0) return false;
    struct stat info {};
    return stat(linuxPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace velmor::platform
