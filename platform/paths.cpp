// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/paths.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <vector>

#include "core/text.h"
#include "platform/cp437.h"
#include "platform/error.h"

namespace velmor::platform {
using namespace velmor::core;

namespace {

DriveMap processDriveMap;

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

int driveIndex(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a';
    return -1;
}

bool equalIgnoringCase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size(); ++i)
        if (b[i] == '\0' || upperCased(a[i]) != upperCased(b[i])) return false;
    return b[i] == '\0';
}

bool parseDriveEntry(const std::string& entry, DriveMap& map, bool& letterTwice) {
    int drive = entry.empty() ? -1 : driveIndex(entry[0]);
    if (drive < 0) return false;
    std::size_t at = 1;
    if (at < entry.size() && entry[at] == ':') ++at;
    if (at >= entry.size() || entry[at] != '=') return false;
    std::string folder = entry.substr(at + 1);
    if (folder.empty() || folder[0] != '/') return false;
    // A letter named twice leaves it unclear which folder the emulator mounts.
    if (!map.folders[drive].empty()) {
        letterTwice = true;
        return false;
    }
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    map.folders[drive] = folder;
    if (map.currentDrive < 0) map.currentDrive = drive;
    return true;
}

// The names of `dirPath` as the index keeps them, read now where they were not yet.
const std::unordered_map<std::string, std::string>& indexedFolder(FolderIndex& index,
                                                                  const std::string& dirPath) {
    const auto known = index.folders.find(dirPath);
    if (known != index.folders.end()) return known->second;
    std::unordered_map<std::string, std::string>& names = index.folders[dirPath];
    if (DIR* d = opendir(dirPath.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            const auto [at, added] = names.try_emplace(upperCased(name), name);
            if (!added && at->second.compare(name) > 0) at->second = name;
        }
        closedir(d);
    }
    return names;
}

// The entry of `dir` that DOS would open for `name`: the exact name, else the first name in byte
// order that differs only in the case of a-z, else `name` itself. Without an index the folder is
// read each time.
std::string matchedComponent(const std::string& dir, const std::string& name, FolderIndex* index) {
    const std::string dirPath = dir.empty() ? "." : dir;
    struct stat st;
    if (fstatat(AT_FDCWD, (dirPath + "/" + name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return name;
    if (index) {
        const std::unordered_map<std::string, std::string>& names = indexedFolder(*index, dirPath);
        const auto found = names.find(upperCased(name));
        return found == names.end() ? name : found->second;
    }
    DIR* d = opendir(dirPath.c_str());
    if (!d) return name;
    std::string best;
    bool found = false;
    while (dirent* e = readdir(d)) {
        if (!equalIgnoringCase(name, e->d_name)) continue;
        if (!found || best.compare(e->d_name) > 0) best = e->d_name;
        found = true;
    }
    closedir(d);
    return found ? best : name;
}

void appendComponent(std::string& path, const std::string& component) {
    if (!path.empty() && path.back() != '/') path += '/';
    path += component;
}

std::string joined(const std::string& folder, const std::vector<std::string>& names) {
    std::string path = folder;
    for (const std::string& name : names)
        appendComponent(path, name);
    return path;
}

// Calls `use` with each name of a DOS path from `at` on. As DOS does, blanks at the end of a name
// are not part of it; a name of blanks alone is no name, like an empty one.
template <typename Use> void forEachComponent(const std::string& dosPath, std::size_t at, Use use) {
    while (at < dosPath.size()) {
        while (at < dosPath.size() && isSeparator(dosPath[at]))
            ++at;
        std::size_t end = at;
        while (end < dosPath.size() && !isSeparator(dosPath[end]))
            ++end;
        std::size_t nameEnd = end;
        while (nameEnd > at && dosPath[nameEnd - 1] == ' ')
            --nameEnd;
        if (nameEnd > at) use(dosPath.substr(at, nameEnd - at));
        at = end;
    }
}

// Linux names below the root of `drive` of the DOS current directory of that drive: where the
// process stands when the drive's folder holds that place, else the root (no names). When the
// folders of several drives hold it, the innermost folder's drive is the one.
std::vector<std::string> currentDirectoryOf(int drive) {
    std::vector<std::string> names;
    std::error_code ec;
    const std::string here = std::filesystem::current_path(ec).string();
    if (ec) return names;
    int holder = -1;
    std::size_t holderLength = 0;
    for (int d = 0; d < 26; ++d) {
        const std::string& folder = processDriveMap.folders[d];
        if (folder.empty()) continue;
        // The current directory comes without links, so the folder is compared without them.
        const std::string real = std::filesystem::canonical(folder, ec).string();
        if (ec) continue;
        const bool holds = here == real || (here.starts_with(real) &&
                                            (real.back() == '/' || here[real.size()] == '/'));
        if (holds && (holder < 0 || real.size() > holderLength)) {
            holder = d;
            holderLength = real.size();
        }
    }
    if (holder != drive) return names;
    for (std::size_t at = holderLength; at < here.size();) {
        while (at < here.size() && here[at] == '/')
            ++at;
        const std::size_t end = std::min(here.find('/', at), here.size());
        if (end > at) names.push_back(here.substr(at, end - at));
        at = end;
    }
    return names;
}

} // namespace

bool parseDriveMap(const std::string& text, DriveMap& map, std::string& badEntry,
                   bool* letterTwice) {
    map = DriveMap{};
    badEntry.clear();
    bool twice = false;
    if (letterTwice) *letterTwice = false;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        std::string entry = text.substr(start, end - start);
        if (!entry.empty() && !parseDriveEntry(entry, map, twice)) {
            badEntry = entry;
            map = DriveMap{};
            if (letterTwice) *letterTwice = twice;
            return false;
        }
        start = end + 1;
    }
    return true;
}

void setDriveMap(const DriveMap& map) {
    processDriveMap = map;
}

const DriveMap& driveMap() {
    return processDriveMap;
}

namespace {

int mapWithIndex(const std::string& dosPath, std::string& linuxPath, FolderIndex* index) {
    linuxPath.clear();
    for (char c : dosPath) {
        auto b = static_cast<unsigned char>(c);
        if (b < 32 || c == '*' || c == '?') return 64;
    }

    const DriveMap& map = processDriveMap;
    std::size_t at = 0;
    int drive = -1;
    if (dosPath.size() >= 2 && dosPath[1] == ':' && driveIndex(dosPath[0]) >= 0) {
        drive = driveIndex(dosPath[0]);
        if (map.folders[drive].empty()) return 68;
        at = 2;
    } else if (map.currentDrive >= 0) {
        drive = map.currentDrive;
    }
    const bool rooted = at < dosPath.size() && isSeparator(dosPath[at]);
    const bool endsAsDirectory = !dosPath.empty() && isSeparator(dosPath.back());

    if (drive < 0) {
        // No drives: a rooted path starts at Linux's root, any other at the process's own place.
        linuxPath = rooted ? "/" : "";
        forEachComponent(dosPath, at, [&](const std::string& component) {
            appendComponent(linuxPath,
                            component == "." || component == ".."
                                ? component
                                : matchedComponent(linuxPath, cp437ToUtf8(component), index));
        });
        if (endsAsDirectory && !linuxPath.empty() && linuxPath.back() != '/') linuxPath += '/';
        if (linuxPath.empty()) linuxPath = ".";
        return 0;
    }

    // On a drive "." and ".." are resolved on the names below its root, as DOS does, so that
    // neither ".." at the root nor ".." after a link can reach anything outside the folder.
    const std::string& folder = map.folders[drive];
    std::vector<std::string> below;
    if (!rooted) below = currentDirectoryOf(drive);
    forEachComponent(dosPath, at, [&](const std::string& component) {
        if (component == ".") return;
        if (component == "..") {
            if (!below.empty()) below.pop_back();
            return;
        }
        below.push_back(matchedComponent(joined(folder, below), cp437ToUtf8(component), index));
    });
    linuxPath = joined(folder, below);
    if (endsAsDirectory && linuxPath.back() != '/') linuxPath += '/';
    return 0;
}

} // namespace

int mapLinuxPath(const std::string& dosPath, std::string& linuxPath) {
    return mapWithIndex(dosPath, linuxPath, nullptr);
}

std::string completedDosPath(const std::string& dosPath) {
    const DriveMap& map = processDriveMap;
    std::size_t at = 0;
    int drive = map.currentDrive;
    if (dosPath.size() >= 2 && dosPath[1] == ':' && driveIndex(dosPath[0]) >= 0) {
        drive = driveIndex(dosPath[0]);
        at = 2;
    }
    if (drive < 0 || map.folders[drive].empty()) return dosPath;
    std::vector<std::string> names;
    if (at >= dosPath.size() || !isSeparator(dosPath[at]))
        for (const std::string& linuxName : currentDirectoryOf(drive)) {
            std::string name;
            // A Linux name DOS cannot spell stands as it is.
            names.push_back(utf8ToCp437(linuxName, name) ? upperCased(name) : linuxName);
        }
    forEachComponent(dosPath, at, [&](const std::string& component) {
        if (component == ".") return;
        if (component == "..") {
            if (!names.empty()) names.pop_back();
            return;
        }
        names.push_back(component);
    });
    std::string path = std::string(1, static_cast<char>('A' + drive)) + ":";
    for (const std::string& name : names)
        path += "\\" + name;
    if (names.empty() || (!dosPath.empty() && isSeparator(dosPath.back()))) path += "\\";
    return path;
}

int mapLinuxPath(const std::string& dosPath, std::string& linuxPath, FolderIndex& index) {
    return mapWithIndex(dosPath, linuxPath, &index);
}

std::string toLinuxPath(const std::string& dosPath) {
    std::string linuxPath;
    if (int code = mapLinuxPath(dosPath, linuxPath)) raiseError(code, "map path", dosPath);
    return linuxPath;
}

std::string dosMatchedName(const std::string& linuxFolder, const std::string& name) {
    return matchedComponent(linuxFolder, name, nullptr);
}

bool namesDosDevice(const std::string& dosPath) {
    std::size_t start = dosPath.find_last_of("\\/:");
    start = start == std::string::npos ? 0 : start + 1;
    std::string base = upperCased(withoutTrailingBlanks(dosPath.substr(start)));
    base = withoutTrailingBlanks(base.substr(0, base.find('.')));
    for (const char* device : {"CON", "PRN", "AUX", "NUL"})
        if (base == device) return true;
    return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
           base[3] >= '1' && base[3] <= '9';
}

bool isCreatableDosPath(const std::string& dosPath) {
    std::size_t at = 0;
    while (at < dosPath.size()) {
        std::size_t end = at;
        while (end < dosPath.size() && !isSeparator(dosPath[end]))
            ++end;
        const std::string name = withoutTrailingBlanks(dosPath.substr(at, end - at));
        for (const char c : name)
            if (static_cast<unsigned char>(c) < 32 ||
                std::string_view("\" *+,:;<=>?[]|").find(c) != std::string_view::npos)
                return false;
        at = end + 1;
    }
    return !namesDosDevice(dosPath);
}

bool namesSameFile(const std::string& dosA, const std::string& dosB) {
    std::string a, b;
    struct stat sa, sb;
    return mapLinuxPath(dosA, a) == 0 && mapLinuxPath(dosB, b) == 0 && stat(a.c_str(), &sa) == 0 &&
           stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace velmor::platform
