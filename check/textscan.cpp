// SPDX-License-Identifier: GPL-3.0-or-later
#include "check/textscan.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VELMOR_TEXT_SCAN_AVX2 1
#endif

namespace velmor::check {

namespace {

constexpr unsigned char nul = 0x00, ctrlA = 0x01, backspace = 0x08, ctrlT = 0x14, ctrlX = 0x18,
                        ctrlZ = 0x1A, del = 0x7F;
constexpr std::uint64_t sixBytes = 0xFFFF'FFFF'FFFF;

bool isLineEnd(unsigned char c) {
    return c == '\r' || c == '\n';
}

// The bytes JNOS changes: Backspace and DEL erase the byte before, Ctrl+T throws the buffered
// input away.
bool isChangedByte(unsigned char c) {
    return c == backspace || c == ctrlT || c == del;
}

// One bit for each of up to 64 bytes: what the closer look needs of them.
struct ByteMasks {
    std::uint64_t cr = 0, lf = 0;
    std::uint64_t changed = 0; // Backspace, Ctrl+T, DEL
    std::uint64_t ender = 0;   // NUL and Ctrl+Z: the text, or the scan, ends there
    std::uint64_t ctrlX = 0;
    std::uint64_t atStart = 0;            // Ctrl+A and "/": only at a line start
    std::uint64_t high = 0;               // from 128 on
    std::uint64_t n = 0, d = 0, star = 0; // N or n, D or d, "*"
};

ByteMasks masksOf(const unsigned char* bytes, std::size_t size) {
    ByteMasks m;
#if defined(__SSE2__)
    if (size == 64) {
        const auto bitsOf = [](__m128i eq) {
            return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(eq)));
        };
        const auto is = [](__m128i v, unsigned char c) {
            return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(c)));
        };
        const __m128i upper = _mm_set1_epi8(0x20);
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * k));
            const __m128i lower = _mm_or_si128(v, upper);
            const int shift = 16 * k;
            m.cr |= bitsOf(is(v, '\r')) << shift;
            m.lf |= bitsOf(is(v, '\n')) << shift;
            m.changed |=
                bitsOf(_mm_or_si128(_mm_or_si128(is(v, backspace), is(v, ctrlT)), is(v, del)))
                << shift;
            m.ender |= bitsOf(_mm_or_si128(is(v, nul), is(v, ctrlZ))) << shift;
            m.ctrlX |= bitsOf(is(v, ctrlX)) << shift;
            m.atStart |= bitsOf(_mm_or_si128(is(v, ctrlA), is(v, '/'))) << shift;
            m.high |= bitsOf(v) << shift;
            m.n |= bitsOf(is(lower, 'n')) << shift;
            m.d |= bitsOf(is(lower, 'd')) << shift;
            m.star |= bitsOf(is(v, '*')) << shift;
        }
        return m;
    }
#endif
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        const unsigned char c = bytes[i];
        if (c == '\r') m.cr |= bit;
        if (c == '\n') m.lf |= bit;
        if (isChangedByte(c)) m.changed |= bit;
        if (c == nul || c == ctrlZ) m.ender |= bit;
        if (c == ctrlX) m.ctrlX |= bit;
        if (c == ctrlA || c == '/') m.atStart |= bit;
        if (c >= 0x80) m.high |= bit;
        if ((c | 0x20) == 'n') m.n |= bit;
        if ((c | 0x20) == 'd') m.d |= bit;
        if (c == '*') m.star |= bit;
    }
    return m;
}

// Which findings still stop the kernels: each of these once found needs no further look.
struct OpenRules {
    bool changed, loneLf, high, longLine;
};

// The sums the kernels carry on: line ends, CR and LF bytes.
struct Counts {
    std::uint64_t ends = 0, endBytes = 0;
};

// The control bytes other than CR and LF and the "/" at `rare` (a bit a byte of the 64): whether
// one of them stops the kernels.
bool stopsAmongRareBytes(const unsigned char* bytes, std::uint64_t rare, std::uint64_t lineStarts,
                         OpenRules open) {
    for (; rare != 0; rare &= rare - 1) {
        const auto j = static_cast<unsigned>(std::countr_zero(rare));
        const unsigned char c = bytes[j];
        if (c == nul || c == ctrlX || c == ctrlZ) return true;
        if ((c == ctrlA || c == '/') && (lineStarts >> j & 1) != 0) return true;
        if (open.changed && isChangedByte(c)) return true;
    }
    return false;
}

// The kernels below take 64 bytes at a time for as long as none of them needs a closer look: no
// NUL, Ctrl+X, Ctrl+Z or "*" (of "***END"), no Ctrl+A or "/" at a line start, no line end after
// "NN" or "nn", no line longer than textLineMax, and of the open rules no changed byte, lone LF
// or byte from 128 on. They return how many such 64 they took; bytes[-2] must be readable. Most
// of a text is such bytes. The wide one, 32 bytes a step, is for the processors that have AVX2:
// most have, and the scan then keeps up with the read.

#if defined(__SSE2__)
namespace narrow {
#define VELMOR_TEXT_SCAN_WIDTH 16
#include "check/textscan_kernel.inc"
#undef VELMOR_TEXT_SCAN_WIDTH
} // namespace narrow
#endif

#if defined(VELMOR_TEXT_SCAN_AVX2)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,popcnt")
#endif
namespace wide {
#define VELMOR_TEXT_SCAN_WIDTH 32
#include "check/textscan_kernel.inc"
#undef VELMOR_TEXT_SCAN_WIDTH
} // namespace wide
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

bool wideScan = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
#endif

std::size_t countPlainLineEndsOfTheProcessor(const unsigned char* bytes, std::size_t chunks,
                                             OpenRules open, Counts& counts) {
#if defined(VELMOR_TEXT_SCAN_AVX2)
    if (wideScan) return wide::countPlainLineEnds(bytes, chunks, open, counts);
#endif
#if defined(__SSE2__)
    return narrow::countPlainLineEnds(bytes, chunks, open, counts);
#else
    (void)bytes;
    (void)chunks;
    (void)open;
    (void)counts;
    return 0;
#endif
}

bool found(const TextScan& scan, TextRule rule) {
    return scan.firstLine[static_cast<std::size_t>(rule)] != 0;
}

void recordRule(TextScan& scan, TextRule rule, std::uint64_t line) {
    std::uint64_t& first = scan.firstLine[static_cast<std::size_t>(rule)];
    if (first == 0) first = line;
}

OpenRules openRulesOf(const TextScan& scan) {
    return {!found(scan, TextRule::controlByte), !found(scan, TextRule::loneLf), !scan.utf8Amiss,
            !found(scan, TextRule::longLine)};
}

// What a line's first bytes make of it; `undecided` while more of them are needed.
enum class Head { none, undecided, exLine, abortLine, routingHeader };

Head headOf(const unsigned char* head, std::size_t size, bool firstLine) {
    if (size == 0) return Head::undecided;
    if (head[0] == 'R' && firstLine) {
        if (size < 2) return Head::undecided;
        return head[1] == ':' ? Head::routingHeader : Head::none;
    }
    if (head[0] != '/') return Head::none;
    if (size < 2) return Head::undecided;
    const int first = head[1] | 0x20;
    if (first != 'e' && first != 'a') return Head::none;
    if (size < 3) return Head::undecided;
    const int second = head[2] | 0x20;
    if (first == 'e' && second == 'x') return Head::exLine;
    if (first == 'a' && second == 'b') return Head::abortLine;
    return Head::none;
}

// The open line start (scan.head, of line scan.headLine) with the bytes that follow it: decided
// where they suffice, kept open for the next block where they do not.
void decideHead(TextScan& scan, const unsigned char* bytes, std::size_t size) {
    unsigned char head[3];
    std::size_t n = static_cast<std::size_t>(scan.headSize);
    std::memcpy(head, scan.head, n);
    for (std::size_t i = 0; n < 3 && i < size; ++i)
        head[n++] = bytes[i];
    scan.headSize = 0;
    switch (headOf(head, n, scan.headLine == 1)) {
    case Head::undecided: // fewer than 3 bytes
        std::memcpy(scan.head, head, n);
        scan.headSize = static_cast<int>(n);
        break;
    case Head::exLine: recordRule(scan, TextRule::exLine, scan.headLine); break;
    case Head::abortLine: recordRule(scan, TextRule::abortLine, scan.headLine); break;
    case Head::routingHeader: recordRule(scan, TextRule::routingHeader, scan.headLine); break;
    case Head::none: break;
    }
}

// The last 6 bytes of the line before bytes[i], the latest lowest; at the start of the block
// those of the blocks before.
std::uint64_t tailBefore(const TextScan& scan, const unsigned char* bytes, std::size_t i) {
    std::uint64_t tail = 0;
    for (unsigned k = 0; k < 6; ++k) {
        if (i == 0) return (tail | scan.tail << 8 * k) & sixBytes;
        const unsigned char c = bytes[--i];
        if (isLineEnd(c)) return tail;
        tail |= std::uint64_t{c} << 8 * k;
    }
    return tail;
}

// OpenBCM ends at NNNN or nnnn, not at a mixed case.
bool endsInNnnn(std::uint64_t tail) {
    const std::uint64_t four = tail & 0xFFFF'FFFF;
    return four == 0x4E4E'4E4E || four == 0x6E6E'6E6E;
}

// ***END in any case; | 0x20 makes only LF a "*", and no tail holds an LF.
bool endsInStarEnd(std::uint64_t tail) {
    return (tail | 0x2020'2020'2020) == 0x2A2A'2A65'6E64;
}

// A byte from 128 on, at `at` of the text, on line `line`.
void takeHighByte(TextScan& scan, unsigned char c, std::uint64_t at, std::uint64_t line) {
    if (scan.utf8Wanted > 0) {
        if (at != scan.utf8At || c < scan.utf8Low || c > scan.utf8High) {
            scan.utf8Amiss = true;
            return;
        }
        --scan.utf8Wanted;
        scan.utf8Low = 0x80;
        scan.utf8High = 0xBF;
        scan.utf8At = at + 1;
        return;
    }
    // The lead byte: how many follow, and the range of the first (no overlong form, no
    // surrogate, nothing past U+10FFFF).
    int wanted = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        wanted = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        wanted = 2;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        wanted = 3;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        scan.utf8Amiss = true;
        return;
    }
    scan.utf8Wanted = wanted;
    scan.utf8Low = low;
    scan.utf8High = high;
    scan.utf8At = at + 1;
    if (scan.utf8Line == 0) scan.utf8Line = line;
}

// The text is whole: what LinBPQ stores of it, a line at a time with CR LF.
void storeText(TextScan& scan) {
    const std::uint64_t lines = scan.lineEnds + (scan.lineRun > 0 ? 1 : 0);
    scan.storedBytes = scan.textBytes - scan.lineEndBytes + 2 * lines;
}

// After the Ctrl+Z that ends the text only Ctrl+Z and line ends may follow, and a NUL still
// makes the file no text.
void scanAfterText(TextScan& scan, const unsigned char* bytes, std::size_t size) {
    unsigned char before = scan.previous;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = bytes[i];
        if (c == 0) {
            recordRule(scan, TextRule::nul, scan.lineEnds + 1);
            return;
        }
        if (c == '\r' || (c == '\n' && before != '\r'))
            ++scan.lineEnds;
        else if (c != '\n' && c != ctrlZ)
            recordRule(scan, TextRule::ctrlZ, scan.ctrlZLine);
        before = c;
    }
    scan.previous = before;
}

// 64 bytes at a time; where one of them needs a closer look, from the masks, with the line ends
// counted up to it.
void scanText(TextScan& scan, const unsigned char* bytes, std::size_t size) {
    if (scan.headSize > 0) decideHead(scan, bytes, size);
    const std::uint64_t blockStart = scan.textBytes;
    // The kernels stop at a "*": where one of the last three bytes is one, the D of its "***END"
    // may follow in the next 64, which the closer look then takes too.
    bool starAtTheEnd = false;
    for (std::size_t at = 0; at < size;) {
        if (at > 0 && size - at >= 64 && !starAtTheEnd && scan.lineRun < 64) {
            Counts counts{scan.lineEnds, scan.lineEndBytes};
            const std::size_t taken = countPlainLineEndsOfTheProcessor(bytes + at, (size - at) / 64,
                                                                       openRulesOf(scan), counts);
            at += 64 * taken;
            scan.lineEnds = counts.ends;
            scan.lineEndBytes = counts.endBytes;
            // The last 64 taken holds a line end.
            if (taken > 0) {
                std::size_t end = at - 1;
                while (!isLineEnd(bytes[end]))
                    --end;
                scan.lineRun = at - 1 - end;
            }
            if (at == size) break;
        }
        const std::size_t n = std::min<std::size_t>(64, size - at);
        const unsigned char before = at == 0 ? scan.previous : bytes[at - 1];
        const ByteMasks m = masksOf(bytes + at, n);
        const std::uint64_t ends = m.cr | (m.lf & ~(m.cr << 1 | std::uint64_t{before == '\r'}));
        const std::uint64_t loneLfs = m.lf & ~(m.cr << 1 | std::uint64_t{before == '\r'});
        const std::uint64_t lineStarts = (m.cr | m.lf) << 1 | std::uint64_t{isLineEnd(before)};
        // The N before a line end, the "*" three bytes before a D: from the bytes before too.
        const auto byteBack = [&](std::size_t k) -> unsigned {
            return at >= k ? bytes[at - k]
                           : static_cast<unsigned>(scan.tail >> 8 * (k - at - 1)) & 0xFF;
        };
        const std::uint64_t nnnn = ends & (m.n << 1 | std::uint64_t{(byteBack(1) | 0x20) == 'n'});
        std::uint64_t starsBefore = m.star << 3;
        for (std::size_t k = 1; k <= 3; ++k)
            if (byteBack(k) == '*') starsBefore |= std::uint64_t{1} << (3 - k);
        const OpenRules open = openRulesOf(scan);
        const std::uint64_t textStart = !scan.begun && at == 0 && bytes[0] == 'R';
        std::uint64_t look =
            m.ender | m.ctrlX | (m.atStart & lineStarts) | nnnn | (m.d & starsBefore) | textStart;
        if (open.changed) look |= m.changed;
        if (open.loneLf) look |= loneLfs;
        if (open.high) look |= m.high;
        if (n < 64) look &= (std::uint64_t{1} << n) - 1;
        // The lines up to the end of the text in these bytes: the long one is the line open
        // before them.
        const std::size_t inText =
            m.ender == 0 ? n : static_cast<std::size_t>(std::countr_zero(m.ender));
        const std::uint64_t textBits =
            inText == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << inText) - 1;
        const std::uint64_t endBytes = (m.cr | m.lf) & textBits;
        const std::uint64_t firstEnd =
            endBytes == 0 ? inText : static_cast<unsigned>(std::countr_zero(endBytes));
        if (open.longLine && scan.lineRun + firstEnd > textLineMax)
            recordRule(scan, TextRule::longLine, scan.lineEnds + 1);
        scan.lineRun = endBytes == 0
                           ? scan.lineRun + inText
                           : inText - 64 + static_cast<unsigned>(std::countl_zero(endBytes));
        scan.lineEndBytes += static_cast<std::uint64_t>(std::popcount(endBytes));
        for (; look != 0; look &= look - 1) {
            const auto j = static_cast<unsigned>(std::countr_zero(look));
            const std::size_t i = at + j;
            const auto endsBefore =
                static_cast<std::uint64_t>(std::popcount(ends & ((std::uint64_t{1} << j) - 1)));
            const std::uint64_t line = scan.lineEnds + endsBefore + 1;
            const unsigned char c = bytes[i];
            if (scan.utf8Wanted > 0 && c < 0x80) scan.utf8Amiss = true;
            if (c == nul) {
                recordRule(scan, TextRule::nul, line);
                scan.lineEnds += endsBefore;
                return;
            }
            if (c == ctrlZ) {
                if (endsInNnnn(tailBefore(scan, bytes, i)))
                    recordRule(scan, TextRule::endMarker, line);
                scan.ended = true;
                scan.ctrlZLine = line;
                scan.lineEnds += endsBefore;
                scan.textBytes = blockStart + i;
                storeText(scan);
                scan.previous = ctrlZ;
                scanAfterText(scan, bytes + i + 1, size - i - 1);
                return;
            }
            if (c >= 0x80) {
                if (!scan.utf8Amiss) takeHighByte(scan, c, blockStart + i, line);
            } else if (c == ctrlX) {
                recordRule(scan, TextRule::ctrlX, line);
            } else if (c == ctrlA) {
                recordRule(scan, TextRule::ctrlA, line);
            } else if (isChangedByte(c)) {
                if (!found(scan, TextRule::controlByte)) scan.controlByteValue = c;
                recordRule(scan, TextRule::controlByte, line);
            } else if (isLineEnd(c)) {
                if ((loneLfs >> j & 1) != 0) recordRule(scan, TextRule::loneLf, line);
                if ((nnnn >> j & 1) != 0 && endsInNnnn(tailBefore(scan, bytes, i)))
                    recordRule(scan, TextRule::endMarker, line);
            } else if ((c | 0x20) == 'd') {
                if (endsInStarEnd(tailBefore(scan, bytes, i + 1)))
                    recordRule(scan, TextRule::starEnd, line);
            } else { // a "/" at a line start, or the "R" the text begins with
                scan.headSize = 0;
                scan.headLine = line;
                decideHead(scan, bytes + i, size - i);
            }
        }
        scan.lineEnds += static_cast<std::uint64_t>(std::popcount(ends));
        starAtTheEnd = n >= 3 && (m.star >> (n - 3)) != 0;
        at += n;
    }
    scan.textBytes = blockStart + size;
    scan.tail = tailBefore(scan, bytes, size);
    scan.previous = bytes[size - 1];
}

// The first three rules as the check has read them.
void summarizeEnd(TextScan& scan) {
    const std::uint64_t ex = firstLineOf(scan, TextRule::exLine);
    const std::uint64_t z = firstLineOf(scan, TextRule::ctrlZ);
    scan.end = ex != 0 ? TextEnd::exLine : z != 0 ? TextEnd::ctrlZ : TextEnd::none;
    scan.endLine = ex != 0 ? ex : z;
    scan.nul = firstLineOf(scan, TextRule::nul) != 0;
}

} // namespace

bool useWideTextScan(bool wide) {
#if defined(VELMOR_TEXT_SCAN_AVX2)
    wideScan = wide && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    return wideScan;
#else
    (void)wide;
    return false;
#endif
}

bool textScanSettled(const TextScan& scan) {
    return firstLineOf(scan, TextRule::nul) != 0;
}

void scanTextBytes(TextScan& scan, const char* text, std::size_t size) {
    if (size == 0 || textScanSettled(scan)) return;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    if (scan.ended)
        scanAfterText(scan, bytes, size);
    else
        scanText(scan, bytes, size);
    scan.begun = true;
    summarizeEnd(scan);
}

void finishTextScan(TextScan& scan) {
    if (textScanSettled(scan)) return;
    if (!scan.ended) {
        if (endsInNnnn(scan.tail)) recordRule(scan, TextRule::endMarker, scan.lineEnds + 1);
        storeText(scan);
    }
    // A sequence cut short by the end of the text is amiss too.
    if (scan.utf8Line != 0 && !scan.utf8Amiss && scan.utf8Wanted == 0)
        recordRule(scan, TextRule::utf8, scan.utf8Line);
}

} // namespace velmor::check
