// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the mailboxes on the way do with a send block and with the file it sends: the rules, each
// a row of a table beside its reason, and the passes that hold a script's blocks against them.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "check/check.h"
#include "check/reader.h"
#include "check/textscan.h"
#include "platform/paths.h"

enum class FileState { there, missing, unreadable };

// What is known of a file, found once however many blocks send it.
struct FileFacts {
    FileState state = FileState::missing;
    std::uint64_t size = 0; // when it was looked at; a text is read no further
    std::string linuxPath;  // empty where the DOS path names no file SP could open
    bool scanned = false;   // read as a text: `text` then holds what the mailbox does with it
    TextScan text;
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
};

struct PathHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view path) const {
        return std::hash<std::string_view>{}(path);
    }
};

// Every file of a script by its DOS path, and the folders read to find them.
struct CheckedFiles {
    std::unordered_map<std::string, CheckedFile, PathHash, std::equal_to<>> byPath;
    FolderIndex folders;
};

// The problems of one weight, read again from the script in its order, for the listing. False
// as soon as `list` is.
bool listProblemsOfWeight(const ScriptCheck& check, int weight,
                          const std::function<bool(const Problem&)>& list);

// True where the problem is one of a file, not of a block.
bool isFileProblem(ProblemKind kind);
