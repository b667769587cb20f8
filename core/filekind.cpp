// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/filekind.h"

#include "core/text.h"

namespace velmor::core {

// Matches the path's ending against a table, then maps the resulting kind to a transfer letter.
// Case is not folded here, so "a.txt" gives other and the path must arrive in upper case.
FileKind fileKind(const std::string& path) {
    struct Extension {
        const char* text;
        FileKind kind;
    };
    static const Extension extensions[] = {
        {".7PL", FileKind::sevenPlusFile}, {".P01", FileKind::sevenPlusParts},
        {".B01", FileKind::binaryParts},   {".TXT", FileKind::textFile},
        {".DOC", FileKind::textFile},      {".EXE", FileKind::binaryFile},
        {".COM", FileKind::binaryFile},
    };
    for (const Extension& e : extensions)
        if (endsWith(path, e.text)) return e.kind;
    return FileKind::other;
}

std::string transferKindOf(FileKind kind) {
    // No default label, so a compiler can warn when a new kind lacks its case.
    switch (kind) {
    case FileKind::sevenPlusFile:
    case FileKind::sevenPlusParts:
    case FileKind::textFile: return "T";
    case FileKind::binaryParts:
    case FileKind::binaryFile: return "B";
    case FileKind::other: break;
    }
    return "";
}

} // namespace velmor::core
