// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Text rules shared by every folder.
#include <cstddef>
#include <string>

namespace velmor::core {

// Text helpers: upper-case is a-z to A-Z only; trimming removes blanks (space) only.
std::string upperCased(std::string text);
char upperCased(char c);
std::string withoutLeadingBlanks(const std::string& text);
std::string withoutTrailingBlanks(const std::string& text);
std::string trimmed(const std::string& text);
// Keeps the bytes 32-126 and 128-255: what a file holds can then never act as a control in the
// command script.
std::string withoutControlBytes(const std::string& text);
bool endsWith(const std::string& text, const std::string& suffix); // exact, byte for byte
std::string withBackslash(std::string dir); // appends "\" unless it ends in one
// At most `width` characters: a longer text keeps its beginning and its end around "...".
std::string cutInTheMiddle(const std::string& text, std::size_t width);
// A DOS path in at most `width` characters: whole folder names leave the middle first
// ("C:\SP\...\TOOL.B01"), then all of them; only a file name longer than its room is cut itself.
std::string cutPath(const std::string& path, std::size_t width);

} // namespace velmor::core
