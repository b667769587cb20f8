// SPDX-License-Identifier: GPL-3.0-or-later
// DOS paths onto a fixed tree of two drives: error codes, UTF-8 names, and paths that stay on
// their drive.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "platform/cp437.h"
#include "platform/paths.h"

namespace {

struct Tree {
    std::string driveC; // folder of C:
    std::string driveD; // folder of D:
};

// C: holds names that differ only in case, an umlaut folder and a name with a blank.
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
        DriveMap map;
        std::string bad;
        check(parseDriveMap("C=" + made.driveC + ";D:=" + made.driveD, map, bad), "drive map");
        setDriveMap(map);
        return made;
    }();
    return t;
}

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

// Components of a DOS path; `dotted` is set when one is "." or "..".
std::size_t componentCount(const std::string& path, std::size_t from, bool& dotted) {
    std::size_t count = 0;
    dotted = false;
    for (std::size_t i = from; i < path.size();) {
        while (i < path.size() && isSeparator(path[i]))
            ++i;
        std::size_t end = i;
        while (end < path.size() && !isSeparator(path[end]))
            ++end;
        if (end == i) break;
        const std::string component = path.substr(i, end - i);
        if (component == "." || component == "..") dotted = true;
        ++count;
        i = end;
    }
    return count;
}

// The tree has no links, so ".." can be followed by the letters alone.
bool staysBelowRoot(const std::string& rest) {
    int depth = 0;
    for (std::size_t i = 0; i < rest.size();) {
        const std::size_t end = std::min(rest.find('/', i), rest.size());
        const std::string component = rest.substr(i, end - i);
        if (component == "..") {
            if (--depth < 0) return false;
        } else if (!component.empty() && component != ".") {
            ++depth;
        }
        i = end + 1;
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

    // Rooted paths stay on their drive, ".." included; without dot components every DOS
    // component is one Linux component.
    const bool rooted = hasDrive || isSeparator(dosPath.empty() ? 'x' : dosPath[0]);
    if (!rooted) return 0;
    const std::string& root = letter == 'd' ? t.driveD : t.driveC;
    check(linuxPath.starts_with(root), "a rooted path starts at its drive");
    check(staysBelowRoot(linuxPath.substr(root.size())), "\"..\" never leaves the drive");
    bool dotted = false;
    const std::size_t components = componentCount(dosPath, hasDrive ? 2 : 0, dotted);
    if (dotted) return 0;
    check(linuxPath.find("//") == std::string::npos, "no empty Linux component");
    check(slashCount(linuxPath, root.size()) == components,
          "every component maps to one Linux component");
    return 0;
}
