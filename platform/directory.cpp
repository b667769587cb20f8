// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/directory.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "core/text.h"
#include "platform/cp437.h"
#include "platform/paths.h"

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
    std::string name;
    while (names.size() < maxNames) {
        dirent* entry = readdir(dir);
        if (!entry) break;
        // Name checks are cheap and sort out most entries before any stat.
        if (entry->d_name[0] == '.') continue;
        if (!utf8ToCp437(entry->d_name, name) || !isDosFileName(name)) continue;
        if (!isOrdinaryFile(dirFd, *entry)) continue;
        names.push_back(upperCased(name));
    }
    closedir(dir);
    return names;
}
