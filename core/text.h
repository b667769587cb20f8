// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Text rules shared by every folder.
#include <string>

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
