// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The state of one run and the plain records it holds. All texts are code page 437 bytes.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/filekind.h"
#include "core/text.h"
#include "platform/outfile.h"

namespace velmor::state {
using namespace velmor::core;
using namespace velmor::platform;

inline constexpr int maxRecipients = 100;
inline constexpr int maxListingCells = 250;
inline constexpr int listingCellWidth = 17;

struct MailboxEntry {
    std::string column1; // lookup key; header line after the own call
    std::string column2; // header; before every transfer line
    std::string column3; // first line of every send block
    std::string column4; // after every send line
    std::string column5; // trailer
    std::string column6; // trailer, before column5
};

struct SoftKeyTable {
    std::array<std::string, 11> texts; // [1]-[10] for F1-F10, at most 15 characters each
};

struct UploadDetails {
    std::string recipient;     // upper-cased; after a list file its first call
    std::string atBbs;         // routing mailbox, upper-cased, may be empty
    std::string filePath;      // the file to send; also the path a missing-file report names
    std::string title;         // as typed, or from the 7PLUS header or the .B01 name
    std::string transferKind;  // "T" or "B"
    std::string partCountText; // typed part count (.B01 only)
    double partCount = 0;      // parts from the 7PLUS header, else 1; .B01: value of partCountText
};

// What the fields of the upload last entered held, upper-cased where the field upper-cases: an
// upload entered again with K starts from them.
struct UploadAnswers {
    std::string recipient;    // "$$" and the list file's name for a list
    std::string atBbs;        // may be empty
    std::string fileName;     // as typed, or the name picked
    std::string title;        // where the title was asked
    std::string transferKind; // where the kind was asked
    std::string partCount;    // .B01 only
    // A continued run's upload to several calls, whose list file its blocks do not name: the
    // recipient field offers the first, and kept unchanged the upload goes to all of them.
    std::vector<std::string> calls;
};

struct RecipientList {
    std::array<std::string, maxRecipients + 1> entries; // [1]-[100]
};

struct FileListing {
    std::array<std::string, maxListingCells + 1> cells; // [1]-[250], 17 characters each
    int listLength = 0;                                 // cells in use, a multiple of 13
};

struct CommandScript {
    OutputFile file;                // open from the header until the run ends
    std::vector<std::string> notes; // what an earlier run left and this one did with it, for
                                    // standard error once the terminal is restored
    std::string keptPath;           // a dead run's side file, kept under this Linux path
    std::string keptDosPath;        // the same as SP's folder names it, for the exit screen
    // Between whole blocks, once a buffer is full: what the run does meanwhile (signals, Ctrl+C,
    // job control, the screen of a long series).
    void (*betweenBuffers)() = nullptr;
};

// One upload as the script holds it: a series is one entry, however many parts and passes. The
// list of uploads (L), K and the exit screen go by these records alone.
struct UploadRecord {
    std::string filePath;                // the file the upload names; part 1 of a series
    FileKind kind = FileKind::other;     // decides the blocks and the part paths
    long long parts = 0;                 // blocks of one pass: 1, or the whole parts of a series
    int passes = 0;                      // recipient passes written
    long long blocks = 0;                // of all its passes
    std::vector<std::string> recipients; // each pass's recipient that got a block, in order
    std::uint64_t scriptFrom = 0;        // its blocks are the script's bytes [scriptFrom, scriptTo)
    std::uint64_t scriptTo = 0;
    UploadAnswers answers; // what its fields showed: entering it again starts from them
    std::string workDir;   // the working directory it was entered in
    int listCount = 0;     // calls of its list file; 0 for a recipient typed
    bool problems = false; // its check found something
};

// What the script holds, counted while it is written: the list of uploads, K, and the exit
// screen's count of uploads and of those that wrote nothing go by it.
struct RunSummary {
    std::vector<UploadRecord> uploads; // in the order of the script
    long long blocks = 0;              // send blocks written
};

struct RunState {
    std::string scriptPath;       // spDir + script name
    std::string spDir;            // SPDIR upper-cased, ending in a backslash
    std::string defaultDir;       // $DPATH= value, else spDir; ends in a backslash
    std::string workDir;          // current working directory; ends in a backslash once set
    std::string boxCall;          // mailbox call, upper-cased, at least 2 characters
    std::string ownCall;          // own call, upper-cased, without a final "/S"
    bool sOption = false;         // own call was typed ending in "/S"
    MailboxEntry mailbox;         // configuration line found for boxCall
    SoftKeyTable softKeys;        // function-key texts F1-F10
    bool softKeysDefined = false; // any $Fnn line was read
    UploadDetails details;        // the current upload
    UploadAnswers answers;        // its fields as typed; emptied before a new upload
    RecipientList recipients;     // calls of a recipient list file
    int recipientCount = 0;       // 0: one typed recipient
    FileListing listing;          // cells of the working directory
    CommandScript script;         // the command script
    RunSummary summary;           // counted by the script writers
};

} // namespace velmor::state
