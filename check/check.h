// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The check of a command script before it goes on air: the script is taken apart again into its
// blocks, and every block is held against what the mailbox will refuse, cut or lose. The exit
// screen and `velmor --check` both use it, so both report the same problems in the same order.
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum class ProblemKind {
    lineEnd,       // a line of the script does not end in CR LF
    incomplete,    // the script lacks the mailbox's trailer
    missing,       // the block's file is not there
    unreadable,    // it is there, but this user cannot read it
    exLine,        // a text upload with a line that begins with /EX
    ctrlZ,         // a text upload with a Ctrl+Z and text after it
    notText,       // a text upload with a NUL byte
    skipped,       // an upload that wrote no block
    emptyTitle,    // a block whose title is empty or blanks
    tooLarge,      // a block whose file is above the size limit
    longRecipient, // a recipient above the recipient limit
};

// The order of weight: 0 the script itself, then the seven rules.
inline constexpr int problemWeights = 8;
int problemWeight(ProblemKind kind);

struct Problem {
    ProblemKind kind = ProblemKind::missing;
    long long block = 0;      // 1-based; 0 for the script itself and a skipped upload
    std::string sendLine;     // the block's "S " line
    std::string dosPath;      // the file concerned
    std::uint64_t number = 0; // the line (lineEnd, exLine, ctrlZ), the size, the length
};

// Problems of one weight that follow each other: the blocks after the first, with its send line,
// each the next part of its series. The million problems of a series' passes are a few runs.
struct ProblemRun {
    ProblemKind kind = ProblemKind::missing;
    long long block = 0;
    long long count = 1;
    std::uint64_t number = 0;
    std::string sendLine, dosPath; // of the first
    long long firstPart = 0;       // the series part of dosPath, 0 when it has none
    std::size_t stemSize = 0;      // the path before the part number
};

// Every problem, in runs; runs beyond what memory is to hold go to a temporary file.
struct ProblemList {
    std::array<std::vector<ProblemRun>, problemWeights> runs;
    std::array<std::FILE*, problemWeights> spilled{};
    std::size_t heldBytes = 0;
    std::size_t heldBytesMax = 256 * 1024;
    // A list of a part of the script counts its blocks and lines from the part's start.
    long long blockOffset = 0, lineOffset = 0;

    ProblemList() = default;
    ProblemList(const ProblemList&) = delete;
    ProblemList& operator=(const ProblemList&) = delete;
    ~ProblemList();
};

struct ScriptCheck {
    long long blocks = 0;
    long long uploads = 0;      // a series and its recipient passes are one upload
    long long recipients = 0;   // distinct, byte-exact
    std::uint64_t bytes = 0;    // the files' sizes, once per block
    std::uint64_t airBytes = 0; // onAirBytes of each block's file, summed
    std::array<long long, problemWeights> counts{};
    std::array<std::vector<Problem>, problemWeights> first; // up to two of each weight
    // When set, every problem is kept there for writeProblemList.
    std::unique_ptr<ProblemList> all;
    // The lists of the parts of a long script that were read side by side, in the script's order.
    std::vector<std::unique_ptr<ProblemList>> more;
};

enum class ScriptReading {
    checked,
    notAScript, // no header, or lines that are neither blocks nor a trailer
};

// Checks the script at the DOS path `scriptPath`; VELMOR.INI in `spDir` gives the columns of the
// mailbox its header names, where it is found there. `skipped` names the uploads of the run that
// wrote no block (the script itself cannot show them). Files are looked at once each; text
// uploads are read in constant memory. Raises the open and read errors of the script itself, and
// Ending::interrupted or Ending::signalled on Ctrl+C or a signal.
ScriptReading checkScript(const std::string& scriptPath, const std::string& spDir,
                          const std::vector<std::string>& skipped, ScriptCheck& check);

// A long script is read in ranges side by side, by as many readers as there are processors to
// use (up to 8), each range at least 4 MiB. For tests: ranges of at least `rangeBytesMin`, and
// `readers` readers whatever the processors (1 reads every script alone, 0 goes by the
// processors again).
void setCheckRanges(std::size_t rangeBytesMin, unsigned readers);

long long problemCount(const ScriptCheck& check);
// The first `n` problems in the order of weight, then of the script.
std::vector<Problem> leadingProblems(const ScriptCheck& check, std::size_t n);

// "Block 3 (S INFO@ ALLE) C:\UP\NEWS.TXT: fehlt", at most `width` characters: the path and the
// send line are cut in the middle.
std::string problemText(const Problem& problem, std::size_t width = std::string::npos);
// problemText in whole and the Linux path: a line of `velmor --check`, in UTF-8.
std::string problemListLine(const Problem& problem);

// Every problem kept in `check.all` as its problemListLine and "\n", in the order of weight and
// then of the script, handed to `write` some 64 KiB at a time. False as soon as `write` is. Raises
// the read errors of the temporary files.
bool writeProblemList(const ScriptCheck& check, const std::function<bool(std::string_view)>& write);

// A code page 437 text as the screen shows it, in UTF-8: every byte its glyph, none a control.
std::string glyphsInUtf8(const std::string& text);
