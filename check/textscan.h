// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a mailbox does with a text upload: it ends the message at a line that begins with "/EX"
// (any case) or at a line that holds a Ctrl+Z with more text after it; a NUL byte mangles it.
// The bytes come in blocks, so a text of any size is read in constant memory.
#include <cstddef>
#include <cstdint>

enum class TextEnd {
    none,   // the whole text reaches the mailbox
    exLine, // a line begins with /EX
    ctrlZ,  // a Ctrl+Z with more than Ctrl+Z, CR and LF after it
};

struct TextScan {
    std::uint64_t lineEnds = 0;    // CR LF, CR and LF each end one line
    unsigned char previous = '\n'; // the last byte seen; the text begins at a line start
    int slashMatched = 0;          // bytes of "/EX" matched at a line start across blocks
    std::uint64_t slashLine = 0;   // the line of that "/"
    std::uint64_t ctrlZLine = 0;   // the line of the first Ctrl+Z, 0 before one
    TextEnd end = TextEnd::none;
    std::uint64_t endLine = 0; // 1-based line where the mailbox ends the text
    bool nul = false;          // a NUL byte anywhere
};

// The next block of the text.
void scanTextBytes(TextScan& scan, const char* bytes, std::size_t size);

// True once nothing further can change the findings: reading can stop.
bool textScanSettled(const TextScan& scan);

// Whether the scan uses the processor's wider steps where it has them (it does from the start).
// For tests, which run both; true when it now does.
bool useWideTextScan(bool wide);
