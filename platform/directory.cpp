// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/directory.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <utility>

#include "core/text.h"
#include "platform/cp437.h"
#include "platform/paths.h"

namespace velmor::platform {
using namespace velmor::core;

namespace {

bool isDosNameCharacter(unsigned char c) {
    return c > ' ' && !std::strchr("\"*+,./:;<=>?[\\]|", c);
}

// NAME or NAME.EXT with 1-8 and 1-3 characters. "NAME." is left out: DOS would show it as NAME,
// which names a different file here.
bool isDosFileName(const std::string& name) {
    std::size_t dot = name.find('.');
    std::size_t baseLength = dot == std::string::npos ? name.size() : dot;
    if (baseLength < 1 || baseLength > 8) return false;
    if (dot != std::string::npos) {
        std::size_t extLength = name.size() - dot - 1;
        if (extLength < 1 || extLength > 3) return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i)
        if (i != dot && !isDosNameCharacter(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

bool isOrdinaryFile(int dirFd, const dirent& entry) {
    if (entry.d_type == DT_REG) return true;
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return false;
    struct stat st;
    return fstatat(dirFd, entry.d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

} // namespace

std::vector<std::string> listDosFileNames(const std::string& dosDir, std::size_t maxNames) {
    std::vector<std::string> names;
    std::string linuxDir;
    if (maxNames == 0 || mapLinuxPath(dosDir, linuxDir) != 0) return names;
    DIR* dir = opendir(linuxDir.c_str());
    if (!dir) return names;
    int dirFd = dirfd(dir);
    // The directory comes in hash order, so every entry is read; `names` is kept as a heap of
    // the first maxNames in byte order, its greatest on top. A name that cannot rank is dropped
    // before the stat that a link needs.
    std::string name;
    while (dirent* entry = readdir(dir)) {
        // Name checks are cheap and sort out most entries before any stat.
        if (entry->d_name[0] == '.') continue;
        if (!utf8ToCp437(entry->d_name, name) || !isDosFileName(name)) continue;
        name = upperCased(std::move(name));
        const bool full = names.size() == maxNames;
        if (full && name >= names.front()) continue;
        if (!isOrdinaryFile(dirFd, *entry)) continue;
        if (full) {
            std::pop_heap(names.begin(), names.end());
            names.back() = name;
        } else {
            names.push_back(name);
        }
        std::push_heap(names.begin(), names.end());
    }
    closedir(dir);
    std::sort_heap(names.begin(), names.end());
    return names;
}

} // namespace velmor::platform
