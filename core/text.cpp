// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/text.h"

#include <vector>

namespace velmor::core {

// Works on single bytes to change case, strip blanks and control bytes, and fit text into a width.
// The helpers build on each other: trimmed chains the two blank strippers, withBackslash asks
// endsWith, and cutPath falls back on cutInTheMiddle when even a lone file name is too long. No
// state is kept, so calls need no order.
char upperCased(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string upperCased(std::string text) {
    for (char& c : text)
        c = upperCased(c);
    return text;
}

std::string withoutLeadingBlanks(const std::string& text) {
    std::size_t i = text.find_first_not_of(' ');
    return i == std::string::npos ? std::string() : text.substr(i);
}

std::string withoutTrailingBlanks(const std::string& text) {
    std::size_t i = text.find_last_not_of(' ');
    return i == std::string::npos ? std::string() : text.substr(0, i + 1);
}

std::string trimmed(const std::string& text) {
    return withoutTrailingBlanks(withoutLeadingBlanks(text));
}

std::string withoutControlBytes(const std::string& text) {
    std::string kept;
    kept.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, bytes 128-255 would be negative and fail the test below.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 32 && byte != 127) kept.push_back(c);
    }
    return kept;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    // The size test comes first because the subtraction would wrap for a shorter text.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string withBackslash(std::string dir) {
    if (!endsWith(dir, "\\")) dir += '\\';
    return dir;
}

std::string cutInTheMiddle(const std::string& text, std::size_t width) {
    if (text.size() <= width) return text;
    if (width <= 3) return text.substr(0, width);
    const std::size_t kept = width - 3;
    // The odd character goes to the front: width 10 keeps 7, 4 before the dots and 3 after.
    const std::size_t tail = kept / 2;
    return text.substr(0, kept - tail) + "..." + text.substr(text.size() - tail);
}

std::string cutPath(const std::string& path, std::size_t width) {
    if (path.size() <= width) return path;
    // The names between separators; the first may be a drive ("C:") or empty (a rooted path).
    std::vector<std::string> names;
    for (std::size_t at = 0;;) {
        const std::size_t end = path.find_first_of("\\/", at);
        names.push_back(path.substr(at, end == std::string::npos ? end : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    const std::string& fileName = names.back();
    // With fewer than three names there is no middle folder to leave out.
    if (names.size() >= 3) {
        // Folders from the front while they fit, then from the back.
        std::size_t head = 1, tail = 1; // names kept at each end
        const auto joined = [&](std::size_t h, std::size_t t) {
            std::string text;
            for (std::size_t i = 0; i < h; ++i)
                text += names[i] + "\\";
            text += "...";
            for (std::size_t i = names.size() - t; i < names.size(); ++i)
                text += "\\" + names[i];
            return text;
        };
        if (joined(head, tail).size() <= width) {
            // One name always stays hidden behind the dots. "C:\SP\DATA\OLD\TOOL.B01" in 20 starts
            // as "C:\...\TOOL.B01" (15), takes SP (18), then stops, as DATA would make 23 and OLD
            // 22.
            for (bool grew = true; grew && head + tail + 1 < names.size();) {
                grew = false;
                if (joined(head + 1, tail).size() <= width) {
                    ++head;
                    grew = true;
                } else if (joined(head, tail + 1).size() <= width) {
                    ++tail;
                    grew = true;
                }
            }
            return joined(head, tail);
        }
    }
    // The 4 is the length of "...\".
    if (names.size() >= 2 && 4 + fileName.size() <= width) return "...\\" + fileName;
    return cutInTheMiddle(fileName, width);
}

} // namespace velmor::core
