// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the mailboxes on the way do with a text upload. A bulletin passes LinFBB, LinBPQ, OpenBCM,
// JNOS and DPBOX alike, and each reads some lines or bytes as its own: the scan finds each such
// rule's first line. Lines end as Velmor reads text (CR LF, CR, a lone LF) and the text ends at its
// first Ctrl+Z. The bytes come in blocks, so a text of any size is read in constant memory.
#include <cstddef>
#include <cstdint>

namespace velmor::check {

// Each rule is a finding of its own; a byte is one finding at most (a Ctrl+X is not also a
// control byte, a NUL neither). Adding a rule: its row here, its test in the scan (scanText and
// the stops of the kernel, check/textscan_kernel.inc), and its row in check/rules.cpp.
enum class TextRule : std::uint8_t {
    exLine,        // a line begins with /EX, any case: LinFBB ends the message there (LinBPQ,
                   // OpenBCM, JNOS and DPBOX at a whole line /EX; the strictest is kept)
    ctrlZ,         // a Ctrl+Z with more than Ctrl+Z, CR and LF after it: the rest is lost
    nul,           // a NUL byte, anywhere in the file: no text at all
    abortLine,     // a line begins with /AB, any case: LinFBB deletes the message
    ctrlX,         // a Ctrl+X anywhere: OpenBCM and DPBOX abort the message
    ctrlA,         // a Ctrl+A at a line start: JNOS aborts the message
    endMarker,     // a line ends in NNNN or nnnn: OpenBCM ends the message there (DPBOX at a
                   // whole line NNNN)
    starEnd,       // ***END anywhere in a line, any case: DPBOX ends the message there
    routingHeader, // the first line begins with R: (case as written): LinBPQ holds the message,
                   // LinFBB takes the line's BID
    controlByte,   // Backspace or DEL (JNOS erases the byte before) or Ctrl+T (JNOS throws the
                   // buffered input away); ESC, BEL and the rest pass every mailbox unchanged
    longLine,      // a line over 127 characters: JNOS splits it in two
    loneLf,        // a line that ends in an LF without a CR: LinFBB and OpenBCM drop the LF
    utf8,          // set at the end: the bytes from 128 on are UTF-8 (one sequence at least,
                   // none amiss), which a DOS reader sees as code page 437: "├ñ" for "ä"
    count,
};

enum class TextEnd { none, exLine, ctrlZ };

constexpr std::size_t textRuleCount = static_cast<std::size_t>(TextRule::count);

// JNOS splits a longer line.
inline constexpr std::uint64_t textLineMax = 127;

// The findings are firstLine, controlByteValue, lineEnds and storedBytes; the rest is the scan's
// own state between blocks.
struct TextScan {
    // The 1-based line where each rule first holds, indexed by TextRule; 0 where it never does.
    // The Ctrl+Z's line for ctrlZ. Nothing after the first NUL is looked at.
    std::uint64_t firstLine[textRuleCount] = {};
    unsigned char controlByteValue = 0; // the byte of the first controlByte finding
    std::uint64_t lineEnds = 0;         // in the bytes scanned
    // The text (to its Ctrl+Z) as LinBPQ stores it, with CR LF at every line end; once the text
    // is whole (after finishTextScan or at its Ctrl+Z).
    std::uint64_t storedBytes = 0;

    unsigned char previous = '\n'; // the last byte seen; the text begins at a line start
    bool begun = false;            // a byte has been seen
    bool ended = false;            // a Ctrl+Z has ended the text
    std::uint64_t ctrlZLine = 0;   // the line of that Ctrl+Z
    unsigned char head[2] = {};    // the first bytes of a line that may begin "/EX", "/AB" or
    int headSize = 0;              // "R:" where the block ended before they decided; 0: none
    std::uint64_t headLine = 0;
    std::uint64_t tail = 0; // the last 6 bytes of the open line, as they are, the latest lowest
    std::uint64_t textBytes = 0;    // before the Ctrl+Z that ends the text
    std::uint64_t lineEndBytes = 0; // the CRs and LFs among them
    std::uint64_t lineRun = 0;      // the bytes of the open line so far
    // The bytes from 128 on as UTF-8: continuation bytes still wanted, the range of the next
    // one and where it must stand; the line of the first sequence; whether one was amiss.
    int utf8Wanted = 0;
    unsigned char utf8Low = 0x80, utf8High = 0xBF;
    std::uint64_t utf8At = 0, utf8Line = 0;
    bool utf8Amiss = false;

    // The first three rules in the shape the check reads them in: where the text ends (at the
    // first /EX line, else at a Ctrl+Z with more after it), and whether it holds a NUL.
    TextEnd end = TextEnd::none;
    std::uint64_t endLine = 0;
    bool nul = false;
};

// The line where `rule` first holds in the text scanned, 0 where it does not.
inline std::uint64_t firstLineOf(const TextScan& scan, TextRule rule) {
    return scan.firstLine[static_cast<std::size_t>(rule)];
}

// The next block of the text.
void scanTextBytes(TextScan& scan, const char* bytes, std::size_t size);

// After the last block: a last line without a line end is a line too (for endMarker and the
// stored size), and the UTF-8 verdict is known.
void finishTextScan(TextScan& scan);

// True once nothing further can change the findings: reading can stop. It is as soon as a NUL is
// found, since the file is then no text whatever else it holds.
bool textScanSettled(const TextScan& scan);

// Whether the scan uses the processor's wider steps where it has them (it does from the start).
// For tests, which run both; true when it now does.
bool useWideTextScan(bool wide);

} // namespace velmor::check
