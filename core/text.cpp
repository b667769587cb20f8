// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/text.h"

// Byte-wise helpers that return new strings and never consult the locale; trimmed chains the two
// one-sided trims.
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
        // Where char is signed, byte 0x84 would be negative and fail the test against 32; the cast
        // keeps 128-255.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 32 && byte != 127) kept.push_back(c);
    }
    return kept;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    // The size test must come first: for a shorter text the unsigned subtraction would wrap and
    // compare would throw.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string withBackslash(std::string dir) {
    // An empty dir becomes "\", while "C:\" stays as it is.
    if (!endsWith(dir, "\\")) dir += '\\';
    return dir;
}
