// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a file is, told by the last four characters of its path (upper case, compared exactly).
#include <string>

namespace velmor::core {

enum class FileKind {
    sevenPlusFile,  // .7PL: one 7PLUS file, sent as text
    sevenPlusParts, // .P01: the first of a 7PLUS series .P01, .P02, ...
    binaryParts,    // .B01: the first of a binary series .B01, .B02, ...
    textFile,       // .TXT, .DOC
    binaryFile,     // .EXE, .COM
    other,          // anything else, also a path shorter than four characters
};

FileKind fileKind(const std::string& path);

// "T" or "B" when the kind decides the transfer, else "" (the operator is asked).
std::string transferKindOf(FileKind kind);

// The kinds whose title and part count come from the file's 7PLUS header.
inline bool hasSevenPlusHeader(FileKind kind) {
    return kind == FileKind::sevenPlusFile || kind == FileKind::sevenPlusParts;
}

} // namespace velmor::core
