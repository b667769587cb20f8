// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/paths.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "core/text.h"
#include "platform/cp437.h"
#include "platform/error.h"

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

bool parseDriveEntry(const std::string& entry, DriveMap& map) {
    int drive = entry.empty() ? -1 : driveIndex(entry[0]);
    if (drive < 0) return false;
    std::size_t at = 1;
    if (at < entry.size() && entry[at] == ':') ++at;
    if (at >= entry.size() || entry[at] != '=') return false;
    std::string folder = entry.substr(at + 1);
    if (folder.empty() || folder[0] != '/') return false;
    // A letter named twice leaves it unclear which folder the emulator mounts.
    if (!map.folders[drive].empty()) return false;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    map.folders[drive] = folder;
    if (map.currentDrive < 0) map.currentDrive = drive;
    return true;
}

// The entry of `dir` that DOS would open for `name`: the exact name, else the first name in byte
// order that differs only in the case of a-z, else `name` itself.
std::string matchedComponent(const std::string& dir, const std::string& name) {
    const std::string dirPath = dir.empty() ? "." : dir;
    struct stat st;
    if (fstatat(AT_FDCWD, (dirPath + "/" + name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return name;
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

} // namespace

bool parseDriveMap(const std::string& text, DriveMap& map, std::string& badEntry) {
    map = DriveMap{};
    badEntry.clear();
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        std::string entry = text.substr(start, end - start);
        if (!entry.empty() && !parseDriveEntry(entry, map)) {
            badEntry = entry;
            map = DriveMap{};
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

int mapLinuxPath(const std::string& dosPath, std::string& linuxPath) {
    linuxPath.clear();
    for (char c : dosPath) {
        auto b = static_cast<unsigned char>(c);
        if (b < 32 || c == '*' || c == '?') return 64;
    }

    const DriveMap& map = processDriveMap;
    std::size_t at = 0;
    bool onDrive = false; // inside a drive's folder, whose root ".." cannot leave
    if (dosPath.size() >= 2 && dosPath[1] == ':' && driveIndex(dosPath[0]) >= 0) {
        const std::string& folder = map.folders[driveIndex(dosPath[0])];
        if (folder.empty()) return 68;
        linuxPath = folder;
        onDrive = true;
        at = 2;
    } else if (!dosPath.empty() && isSeparator(dosPath[0])) {
        onDrive = map.currentDrive >= 0;
        linuxPath = onDrive ? map.folders[map.currentDrive] : "/";
    }
    int depth = 0; // components below the drive's root

    while (at < dosPath.size()) {
        while (at < dosPath.size() && isSeparator(dosPath[at]))
            ++at;
        std::size_t end = at;
        while (end < dosPath.size() && !isSeparator(dosPath[end]))
            ++end;
        if (end == at) break;
        std::string component = dosPath.substr(at, end - at);
        if (onDrive && component == "..") {
            // As under DOS, ".." at a drive's root stays there.
            if (depth > 0) {
                appendComponent(linuxPath, component);
                --depth;
            }
        } else if (component == "." || component == "..") {
            appendComponent(linuxPath, component);
        } else {
            appendComponent(linuxPath, matchedComponent(linuxPath, cp437ToUtf8(component)));
            ++depth;
        }
        at = end;
    }

    // A trailing separator keeps the path a directory's.
    if (!dosPath.empty() && isSeparator(dosPath.back()) && !linuxPath.empty() &&
        linuxPath.back() != '/')
        linuxPath += '/';
    if (linuxPath.empty()) linuxPath = ".";
    return 0;
}

std::string toLinuxPath(const std::string& dosPath) {
    std::string linuxPath;
    if (int code = mapLinuxPath(dosPath, linuxPath)) raiseError(code, "map path", dosPath);
    return linuxPath;
}

bool namesSameFile(const std::string& dosA, const std::string& dosB) {
    std::string a, b;
    struct stat sa, sb;
    return mapLinuxPath(dosA, a) == 0 && mapLinuxPath(dosB, b) == 0 && stat(a.c_str(), &sa) == 0 &&
           stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
