// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The check of a command script before it goes on air: the script is taken apart again into its
// blocks (check/reader.*), every block and every file it sends is held against what the mailboxes
// on the way will refuse, cut or lose (check/rules.*), and the findings are counted and put in
// words (check/report.cpp, check/summary.*). The exit screen, `velmor --check` and the run's
// check of each upload all go through here, so all of them report the same problems in the same
// order.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "state/send_block.h"
#include "state/state.h"

namespace velmor::check {
using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;

// What is wrong; each kind is one row of the rules (check/rules.cpp), with its weight and words.
enum class ProblemKind {
    lineEnd,           // a line of the script does not end in CR LF
    incomplete,        // the script lacks the mailbox's trailer
    missing,           // the file is not there
    unreadable,        // it is there, but this user cannot read it
    exLine,            // a text with a line that begins with /EX
    ctrlZ,             // a text with a Ctrl+Z and text after it
    abortLine,         // a text with a line that begins with /AB
    ctrlX,             // a text with a Ctrl+X
    ctrlA,             // a text with a Ctrl+A at a line start
    endMarker,         // a text with a line that ends in NNNN or nnnn
    routingHeader,     // a text whose first line begins with R:
    sevenPlusPart,     // a 7PLUS part that no decoder reads whole
    sevenPlusSeries,   // a 7PLUS series with a part missing, twice, or of another encoding
    sevenPlusAsBinary, // a 7PLUS part sent as binary
    sevenPlusRepaired, // a 7PLUS part with a line the receiver's decoder repairs by itself
    notText,           // a text with a NUL byte
    controlByte,       // a text with a Backspace, DEL or Ctrl+T
    skipped,           // an upload that wrote no block
    emptyTitle,        // a block whose title is empty or blanks
    shortTitle,        // a title of one character
    tooLarge,          // a file above the size limit
    recipientDot,      // a recipient with a "."
    longRoute,         // a routing field too long, or with a part too long
    longRecipient,     // a recipient above the recipient limit
    longTitle,         // a title above the title limit
    starEnd,           // a text with ***END in a line
    atAfterRecipient,  // a send line "S INFO@ ALLE"
    atWithoutRoute,    // a send line with an "@" and no route after it
    routeForm,         // a routing field that ends in "." or holds an "@"
    longLine,          // a text with a line over 127 characters
    loneLf,            // a text with lines that end in a lone LF
    utf8,              // a text in UTF-8
    count,             // no kind: the number of them
};
inline constexpr std::size_t problemKinds = static_cast<std::size_t>(ProblemKind::count);

// The order of weight: 0 the script itself, then what ends or aborts a message or fails its
// decoding, down to what is only cut and what only reads wrong.
inline constexpr int problemWeights = 10;
int problemWeight(ProblemKind kind);

struct Problem {
    ProblemKind kind = ProblemKind::missing;
    long long block = 0;      // 1-based, a file's first block; 0 for the script, a skipped upload
    std::string sendLine;     // that block's "S " line
    std::string dosPath;      // the file concerned
    std::uint64_t number = 0; // the line (lineEnd, text rules), the size, the length
    long long blocks = 0;     // a problem of a file: the blocks that send it; 0 for one of a block
    std::string detail;       // what in the block is wrong: the recipient, the route, the title
};

struct CheckedFiles; // check/files.h

struct ScriptCheck {
    long long blocks = 0;
    long long uploads = 0;      // a series and its recipient passes are one upload
    long long recipients = 0;   // distinct, byte-exact
    std::uint64_t bytes = 0;    // the files' sizes, once per block; at most UINT64_MAX
    std::uint64_t airBytes = 0; // onAirBytes of each block's file, summed; at most UINT64_MAX
    std::array<long long, problemWeights> counts{};
    std::array<std::vector<Problem>, problemWeights> first; // the first few of each weight
    // What writeProblemList needs to read the script again for the problems not kept above.
    std::string scriptPath, spDir;       // none for checkWrittenBlocks: only its first are shown
    std::vector<std::string> skipped;    // the run's uploads that wrote no block
    std::shared_ptr<CheckedFiles> files; // every file looked at, each once
    // What is no problem but worth a word, apart from the problems: a 7PLUS file whose date the
    // receiver loses ("C:\UP\RELAIS.7PL: ..."). Counted nowhere.
    std::vector<std::string> notes;
};

enum class ScriptReading {
    checked,
    notAScript, // no header, a line longer than 32,767 bytes, or lines that are no blocks
};

// Checks the script at the DOS path `scriptPath`; VELMOR.INI in `spDir` gives the columns of the
// mailbox its header names, where it is found there. `skipped` names the uploads of the run that
// wrote no block (the script itself cannot show them). Each file is looked at once, and its Linux
// path found once; each folder is read at most once. Raises the open and read errors of the
// script itself, and Ending::interrupted or Ending::signalled on Ctrl+C or a signal.
ScriptReading checkScript(const std::string& scriptPath, const std::string& spDir,
                          const std::vector<std::string>& skipped, ScriptCheck& check);

// The blocks the run has just written for one upload, as the writer made them: `blocks` hands
// each, numbered from 1, to the function it is given, which holds it against every rule; `check`
// gets the figures, counts and first problems as for a whole script. Raises Ending::interrupted
// or Ending::signalled on Ctrl+C or a signal.
using BlockTaker = std::function<void(const SendBlock&)>;
void checkWrittenBlocks(const std::function<void(const BlockTaker&)>& blocks, ScriptCheck& check);

// An upload of the run that wrote no block, which only the run knows of: its problem, and the
// problem counted in `check` (after the uploads' checks, before the listing).
Problem skippedUpload(const std::string& path);
void addSkippedUpload(ScriptCheck& check, const std::string& path);

long long problemCount(const ScriptCheck& check);
// The first `n` problems in the order of weight, then of the script (at most 16 of a weight).
std::vector<Problem> leadingProblems(const ScriptCheck& check, std::size_t n);

// "C:\UP\NEWS.TXT: /EX in Zeile 12 (5 Blöcke, zuerst Block 3 S DL1AA)" or "Block 3 (S INFO)
// C:\UP\OK.TXT: Empfänger TECHNIKER zu lang", at most `width` characters: what is wrong stays
// longest; the send line goes first, then whole folder names of the path.
std::string problemText(const Problem& problem, std::size_t width = std::string::npos);
// problemText in whole and the Linux path: a line of `velmor --check`, in UTF-8.
std::string problemListLine(const Problem& problem);

// Every problem as its problemListLine and "\n", in the order of weight and then of the script,
// handed to `write` some 64 KiB at a time. The problems beyond those kept in `check.first` are
// found again by reading the script again. False as soon as `write` is. Raises as checkScript.
bool writeProblemList(const ScriptCheck& check, const std::function<bool(std::string_view)>& write);

// A code page 437 text as the screen shows it, in UTF-8: every byte its glyph, none a control.
std::string glyphsInUtf8(const std::string& text);

} // namespace velmor::check
