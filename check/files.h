// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The files a script sends, each looked at once however many blocks send it: whether SP can open
// it, and what the mailboxes would make of it as a text, or of a binary that is a 7PLUS part.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "check/sevenplus_part.h"
#include "check/textscan.h"
#include "platform/paths.h"

namespace velmor::check {
using namespace velmor::platform;

enum class FileState { there, missing, unreadable };

struct SevenPlusFacts {
    PartCheck part;
    std::string seriesFault; // empty while the series is whole
};

// What is known of a file, found once however many blocks send it.
struct FileFacts {
    FileState state = FileState::missing;
    std::uint64_t size = 0; // when it was looked at; a text is read no further
    std::string linuxPath;  // empty where the DOS path names no file SP could open
    bool scanned = false;   // read as a text
    // What the mailboxes do with it, once read as a text (only texts carry it).
    std::unique_ptr<TextScan> text;
    // Of a text that begins a 7PLUS part: its check, and what is wrong with its series. Only
    // the few parts of a script carry it.
    std::unique_ptr<SevenPlusFacts> sevenPlus;
    bool peeked = false;            // of a binary: its first KiB looked at
    bool sevenPlusAsBinary = false; // and found to begin a 7PLUS part
};

// The blocks that send a file one way (as text, or as binary).
struct Sending {
    long long blocks = 0;
    long long first = 0;  // the first of them, 0 for none
    std::string sendLine; // that block's
};

struct CheckedFile {
    FileFacts facts;
    Sending asText, asBinary;
    const std::string* dosPath = nullptr; // its key in CheckedFiles::byPath
};

struct PathHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view path) const {
        return std::hash<std::string_view>{}(path);
    }
};

// Every file of a script, in the order first named, with its DOS path's index; and the folders
// read to find them. (The records lie in the order first named: a long series meets them so.)
struct CheckedFiles {
    std::deque<CheckedFile> files;
    std::unordered_map<std::string, std::size_t, PathHash, std::equal_to<>> byPath;
    FolderIndex folders;
};

// The last name of a DOS path has at most three characters after its dot: part 256 of a series
// (".B100") has no DOS name, so SP can never open it.
bool hasDosName(std::string_view dosPath);

// The file `dosPath` names, looked at the first time it is named; a text is read once, a
// binary's first KiB once. Raises Ending::interrupted or Ending::signalled on Ctrl+C or a signal.
CheckedFile& fileOf(CheckedFiles& files, std::string_view dosPath, bool asText);

} // namespace velmor::check
