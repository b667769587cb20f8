// SPDX-License-Identifier: GPL-3.0-or-later
// DOS paths onto a fixed tree of two drives, the process standing in C:\UPLOAD: error codes,
// UTF-8 names, and paths that never leave their drive's folder, whatever their kind.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "platform/cp437.h"
#include "platform/paths.h"

using namespace velmor::platform;

namespace {

struct Tree {
    std::string driveC; // folder of C:
    std::string driveD; // folder of D:
};

// C: holds names that differ only in case, an umlaut folder, a name with a blank and a link
// that leads out of the drive; the process stands in C:\UPLOAD.
const Tree& tree() {
    static const Tree t = [] {
        Tree made{scratchFolder() + "/c", scratchFolder() + "/d"};
        for (const char* dir : {"/c/SP", "/c/Upload", "/c/upload",
                                "/c/\xc3\x9c"
                                "BER",
                                "/d"})
            std::filesystem::create_directories(scratchFolder() + dir);
        for (const char* file :
             {"/c/SP/VELMOR.INI", "/c/Upload/Prog.P01", "/c/upload/prog.p01", "/c/a b.txt",
              "/c/\xc3\x9c"
              "BER/\xc3\xa4"
              ".TXT",
              "/d/LISTE.TXT"})
            writeWholeFile(scratchFolder() + file, "x\r\n");
        std::filesystem::create_directory_symlink(scratchFolder(), made.driveC + "/Out");
        DriveMap map;
        std::string bad;
        check(parseDriveMap("C=" + made.driveC + ";D:=" + made.driveD, map, bad), "drive map");
        setDriveMap(map);
        std::filesystem::current_path(made.driveC + "/Upload");
        return made;
    }();
    return t;
}

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

// The names of a DOS path as DOS reads them: blanks at a name's end are not part of it, and a
// name of blanks alone is none. `dotted` is set when one is "." or "..".
std::size_t componentCount(const std::string& path, std::size_t from, bool& dotted) {
    std::size_t count = 0;
    dotted = false;
    for (std::size_t i = from; i < path.size();) {
        while (i < path.size() && isSeparator(path[i]))
            ++i;
        std::size_t end = i;
        while (end < path.size() && !isSeparator(path[end]))
            ++end;
        std::size_t nameEnd = end;
        while (nameEnd > i && path[nameEnd - 1] == ' ')
            --nameEnd;
        if (nameEnd > i) {
            const std::string component = path.substr(i, nameEnd - i);
            if (component == "." || component == "..") dotted = true;
            ++count;
        }
        i = end;
    }
    return count;
}

// Below a drive's folder: no "." or ".." is left for Linux to follow, so the path cannot climb
// out, not even through a link.
bool staysInsideFolder(const std::string& path, const std::string& root) {
    if (path != root && !path.starts_with(root + "/")) return false;
    for (std::size_t i = root.size(); i < path.size();) {
        const std::size_t end = std::min(path.find('/', i + 1), path.size());
        const std::string component = path.substr(i + 1, end - i - 1);
        if (component == "." || component == "..") return false;
        i = end;
    }
    return true;
}

// Separators after `from`, a trailing one left out.
std::size_t slashCount(std::string path, std::size_t from) {
    while (path.size() > from && path.back() == '/')
        path.pop_back();
    std::size_t count = 0;
    for (std::size_t i = from; i < path.size(); ++i)
        count += path[i] == '/' ? 1 : 0;
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Tree& t = tree();
    const std::string dosPath = inputText(data, size);
    std::string linuxPath;
    const int code = mapLinuxPath(dosPath, linuxPath);

    bool badCharacter = false;
    for (unsigned char c : dosPath)
        if (c < 32 || c == '*' || c == '?') badCharacter = true;
    const bool hasDrive = dosPath.size() >= 2 && dosPath[1] == ':' &&
                          ((dosPath[0] | 0x20) >= 'a' && (dosPath[0] | 0x20) <= 'z');
    const char letter = hasDrive ? static_cast<char>(dosPath[0] | 0x20) : 0;
    const bool knownDrive = letter == 'c' || letter == 'd';

    if (badCharacter) {
        check(code == 64, "bad characters are error 64");
        return 0;
    }
    if (hasDrive && !knownDrive) {
        check(code == 68, "an unknown drive is error 68");
        return 0;
    }
    check(code == 0, "any other path maps");
    check(!linuxPath.empty() && linuxPath.find('\0') == std::string::npos, "a usable Linux path");
    std::string back;
    check(utf8ToCp437(linuxPath, back), "Linux paths are code page 437 names in UTF-8");
    // What the operator is told names the same place (a drive's root always with its slash).
    std::string completed;
    const auto withoutSlash = [](std::string path) {
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        return path;
    };
    check(mapLinuxPath(completedDosPath(dosPath), completed) == 0 &&
              withoutSlash(completed) == withoutSlash(linuxPath),
          "the completed DOS path names the same place");

    // Every path stays inside its drive's folder, relative and drive-relative ones too: without
    // a letter it is C:, the current drive.
    const std::string& root = letter == 'd' ? t.driveD : t.driveC;
    check(staysInsideFolder(linuxPath, root), "no mapped path leaves its drive's folder");

    // Without dot components every DOS name is one Linux name, after the current directory's
    // for a path without a root: C:\Upload, D:\.
    const std::size_t from = hasDrive ? 2 : 0;
    const bool rooted = from < dosPath.size() && isSeparator(dosPath[from]);
    bool dotted = false;
    const std::size_t components = componentCount(dosPath, from, dotted);
    if (dotted) return 0;
    check(linuxPath.find("//") == std::string::npos, "no empty Linux component");
    const bool belowUpload = !rooted && letter != 'd';
    if (belowUpload) check(linuxPath.starts_with(t.driveC + "/Upload"), "C: stands in Upload");
    check(slashCount(linuxPath, root.size()) == components + (belowUpload ? 1 : 0),
          "every component maps to one Linux component");
    return 0;
}
