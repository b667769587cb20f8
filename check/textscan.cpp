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

namespace {

constexpr unsigned char ctrlA = 0x01, ctrlX = 0x18, ctrlZ = 0x1A, del = 0x7F;
constexpr std::uint64_t sixBytes = 0xFFFF'FFFF'FFFF;

bool isLineEnd(unsigned char c) {
    return c == '\r' || c == '\n';
}

bool isControl(unsigned char c) {
    return (c < 32 && c != '\t' && c != '\n' && c != '\f' && c != '\r') || c == del;
}

bool isNOrD(unsigned char c) {
    return (c | 0x20) == 'n' || (c | 0x20) == 'd';
}

// One bit for each of up to 64 bytes: the CRs, the LFs, the control bytes, the "/" and the
// letters N and D (the last of "NNNN" and "***END").
struct ByteMasks {
    std::uint64_t cr = 0, lf = 0, control = 0, slash = 0, nOrD = 0;
};

ByteMasks masksOf(const unsigned char* bytes, std::size_t size) {
    ByteMasks m;
#if defined(__SSE2__)
    if (size == 64) {
        const auto bitsOf = [](__m128i eq) {
            return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(eq)));
        };
        const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
        const __m128i tab = _mm_set1_epi8('\t'), ff = _mm_set1_epi8('\f');
        const __m128i below32 = _mm_set1_epi8(31), rubout = _mm_set1_epi8(static_cast<char>(del));
        const __m128i slash = _mm_set1_epi8('/'), upper = _mm_set1_epi8(0x20);
        const __m128i n = _mm_set1_epi8('n'), d = _mm_set1_epi8('d');
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * k));
            const __m128i crs = _mm_cmpeq_epi8(v, cr), lfs = _mm_cmpeq_epi8(v, lf);
            const __m128i allowed =
                _mm_or_si128(_mm_or_si128(crs, lfs),
                             _mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, ff)));
            const __m128i control =
                _mm_or_si128(_mm_andnot_si128(allowed, _mm_cmpeq_epi8(_mm_min_epu8(v, below32), v)),
                             _mm_cmpeq_epi8(v, rubout));
            const __m128i lower = _mm_or_si128(v, upper);
            const int shift = 16 * k;
            m.cr |= bitsOf(crs) << shift;
            m.lf |= bitsOf(lfs) << shift;
            m.control |= bitsOf(control) << shift;
            m.slash |= bitsOf(_mm_cmpeq_epi8(v, slash)) << shift;
            m.nOrD |= bitsOf(_mm_or_si128(_mm_cmpeq_epi8(lower, n), _mm_cmpeq_epi8(lower, d)))
                      << shift;
        }
        return m;
    }
#endif
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (bytes[i] == '\r') m.cr |= bit;
        if (bytes[i] == '\n') m.lf |= bit;
        if (isControl(bytes[i])) m.control |= bit;
        if (bytes[i] == '/') m.slash |= bit;
        if (isNOrD(bytes[i])) m.nOrD |= bit;
    }
    return m;
}

// The kernels below take 64 bytes at a time for as long as none of them needs a closer look: no
// control byte, no "/" at a line start, no line end that may follow "NNN" or "END". They return
// how many such 64 they took and add up their line ends; bytes[-3] must be readable. Most of a
// text is such bytes.
//
// A line end may follow "NNN" or "END" (any case) where the byte two before it is an N and the
// bytes one and three before differ at most in bit 0 and the case bit: a few other endings pass
// ("ANA"), and the closer look sorts them out.

std::size_t countPlainLineEnds(const unsigned char* bytes, std::size_t chunks,
                               std::uint64_t& ends) {
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    const __m128i tab = _mm_set1_epi8('\t'), ff = _mm_set1_epi8('\f');
    const __m128i below32 = _mm_set1_epi8(31), rubout = _mm_set1_epi8(static_cast<char>(del));
    const __m128i slash = _mm_set1_epi8('/'), upper = _mm_set1_epi8(0x20);
    const __m128i n = _mm_set1_epi8('n'), likeNN = _mm_set1_epi8(static_cast<char>(0xDE));
    const __m128i zero = _mm_setzero_si128();
    __m128i total = zero;
    std::size_t chunk = 0;
    for (; chunk < chunks; ++chunk) {
        __m128i stops = zero, count = zero;
        for (int k = 0; k < 4; ++k) {
            const unsigned char* p = bytes + 64 * chunk + 16 * k;
            const auto at = [p](int back) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - back));
            };
            const __m128i v = at(0), b1 = at(1), b2 = at(2), b3 = at(3); // bN: N bytes before
            const __m128i crs = _mm_cmpeq_epi8(v, cr), lfs = _mm_cmpeq_epi8(v, lf);
            const __m128i crBefore = _mm_cmpeq_epi8(b1, cr);
            // Every CR, and every LF whose byte before is not a CR; each a -1 in its lane.
            const __m128i lineEnd = _mm_or_si128(crs, _mm_andnot_si128(crBefore, lfs));
            count = _mm_sub_epi8(count, lineEnd);
            const __m128i allowed =
                _mm_or_si128(_mm_or_si128(crs, lfs),
                             _mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, ff)));
            const __m128i control =
                _mm_or_si128(_mm_andnot_si128(allowed, _mm_cmpeq_epi8(_mm_min_epu8(v, below32), v)),
                             _mm_cmpeq_epi8(v, rubout));
            const __m128i lineStart = _mm_or_si128(crBefore, _mm_cmpeq_epi8(b1, lf));
            const __m128i marker =
                _mm_and_si128(_mm_and_si128(lineEnd, _mm_cmpeq_epi8(_mm_or_si128(b2, upper), n)),
                              _mm_cmpeq_epi8(_mm_and_si128(_mm_xor_si128(b1, b3), likeNN), zero));
            stops = _mm_or_si128(stops,
                                 _mm_or_si128(_mm_or_si128(control, marker),
                                              _mm_and_si128(lineStart, _mm_cmpeq_epi8(v, slash))));
        }
        if (_mm_movemask_epi8(stops) != 0) break;
        total = _mm_add_epi64(total, _mm_sad_epu8(count, zero));
    }
    std::uint64_t sums[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums), total);
    ends += sums[0] + sums[1];
    return chunk;
#else
    (void)bytes;
    (void)chunks;
    (void)ends;
    return 0;
#endif
}

#if defined(VELMOR_TEXT_SCAN_AVX2)
// The same, 32 bytes a step, for the processors that have AVX2: most have, and the scan then keeps
// up with the read. The control bytes and the "/" are told by a table of each half of the byte;
// once a control byte has been found, only those of a rule of their own stop it (a text with an
// Escape in every line).
[[gnu::target("avx2")]] std::size_t countPlainLineEndsWide(const unsigned char* bytes,
                                                           std::size_t chunks, bool otherControls,
                                                           std::uint64_t& ends) {
    // Bits 1 and 2: the other control bytes, below 32 but TAB, LF, FF and CR; 4: DEL; 8: "/";
    // 16 and 32: NUL, Ctrl+A, Ctrl+X and Ctrl+Z. A byte from 128 on finds nothing in the table of
    // its low half.
    const __m256i lowHalf = _mm256_setr_epi8(18, 18, 3, 3, 3, 3, 3, 3, 33, 2, 32, 3, 2, 2, 3, 15, //
                                             18, 18, 3, 3, 3, 3, 3, 3, 33, 2, 32, 3, 2, 2, 3, 15);
    const __m256i highHalf = _mm256_setr_epi8(17, 34, 8, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, //
                                              17, 34, 8, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0);
    // What stops it outside a line start, and at one the "/" too.
    const __m256i slash = _mm256_set1_epi8(8);
    const __m256i elsewhere = _mm256_set1_epi8(static_cast<char>(otherControls ? ~8 : ~15));
    const __m256i cr = _mm256_set1_epi8('\r'), lf = _mm256_set1_epi8('\n');
    const __m256i nibble = _mm256_set1_epi8(0x0F), upper = _mm256_set1_epi8(0x20);
    const __m256i n = _mm256_set1_epi8('n'), likeNN = _mm256_set1_epi8(static_cast<char>(0xDE));
    const __m256i zero = _mm256_setzero_si256();
    __m256i total = zero;
    std::size_t chunk = 0;
    for (; chunk < chunks; ++chunk) {
        __m256i stops = zero, count = zero;
        for (int k = 0; k < 2; ++k) {
            // A lambda would not have AVX2.
            const unsigned char* p = bytes + 64 * chunk + 32 * k;
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 1));
            const __m256i b2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 2));
            const __m256i b3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 3));
            const __m256i crBefore = _mm256_cmpeq_epi8(b1, cr);
            const __m256i lineEnd = _mm256_or_si256(
                _mm256_cmpeq_epi8(v, cr), _mm256_andnot_si256(crBefore, _mm256_cmpeq_epi8(v, lf)));
            count = _mm256_sub_epi8(count, lineEnd);
            const __m256i kind = _mm256_and_si256(
                _mm256_shuffle_epi8(lowHalf, v),
                _mm256_shuffle_epi8(highHalf, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)));
            const __m256i lineStart = _mm256_or_si256(crBefore, _mm256_cmpeq_epi8(b1, lf));
            const __m256i marker = _mm256_and_si256(
                _mm256_and_si256(lineEnd, _mm256_cmpeq_epi8(_mm256_or_si256(b2, upper), n)),
                _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_xor_si256(b1, b3), likeNN), zero));
            stops = _mm256_or_si256(
                stops, _mm256_or_si256(marker,
                                       _mm256_and_si256(
                                           kind, _mm256_or_si256(_mm256_and_si256(lineStart, slash),
                                                                 elsewhere))));
        }
        if (!_mm256_testz_si256(stops, stops)) break;
        total = _mm256_add_epi64(total, _mm256_sad_epu8(count, zero));
    }
    std::uint64_t sums[4];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums), total);
    ends += sums[0] + sums[1] + sums[2] + sums[3];
    return chunk;
}

bool wideScan = __builtin_cpu_supports("avx2");
#endif

// `otherControls`: whether the control bytes without a rule of their own stop it too; the
// narrower steps stop at every control byte.
std::size_t countPlainLineEndsOfTheProcessor(const unsigned char* bytes, std::size_t chunks,
                                             bool otherControls, std::uint64_t& ends) {
#if defined(VELMOR_TEXT_SCAN_AVX2)
    if (wideScan) return countPlainLineEndsWide(bytes, chunks, otherControls, ends);
#else
    (void)otherControls;
#endif
    return countPlainLineEnds(bytes, chunks, ends);
}

void recordRule(TextScan& scan, TextRule rule, std::uint64_t line) {
    std::uint64_t& first = scan.firstLine[static_cast<std::size_t>(rule)];
    if (first == 0) first = line;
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

// The last 6 bytes of the line that ends before bytes[i], the latest lowest, each | 0x20; at the
// start of the block those of the blocks before.
std::uint64_t tailBefore(const TextScan& scan, const unsigned char* bytes, std::size_t i) {
    std::uint64_t tail = 0;
    for (unsigned k = 0; k < 6; ++k) {
        if (i == 0) return (tail | scan.tail << 8 * k) & sixBytes;
        const unsigned char c = bytes[--i];
        if (isLineEnd(c)) return tail;
        tail |= std::uint64_t{c | 0x20u} << 8 * k;
    }
    return tail;
}

// "NNNN" or "***END"; | 0x20 makes only LF a "*", and no tail holds an LF.
bool endsInMarker(std::uint64_t tail) {
    return (tail & 0xFFFF'FFFF) == 0x6E6E'6E6E || tail == 0x2A2A'2A65'6E64;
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
    for (std::size_t at = 0; at < size;) {
        if (at > 0 && size - at >= 64) {
            const bool otherControls = firstLineOf(scan, TextRule::controlByte) == 0;
            at += 64 * countPlainLineEndsOfTheProcessor(bytes + at, (size - at) / 64, otherControls,
                                                        scan.lineEnds);
            if (at == size) break;
        }
        const std::size_t n = std::min<std::size_t>(64, size - at);
        const unsigned char before = at == 0 ? scan.previous : bytes[at - 1];
        const ByteMasks m = masksOf(bytes + at, n);
        const std::uint64_t ends = m.cr | (m.lf & ~(m.cr << 1 | std::uint64_t{before == '\r'}));
        const std::uint64_t lineStarts = (m.cr | m.lf) << 1 | std::uint64_t{isLineEnd(before)};
        const std::uint64_t marks = ends & (m.nOrD << 1 | std::uint64_t{isNOrD(before)});
        const std::uint64_t textStart = !scan.begun && at == 0 && bytes[0] == 'R';
        std::uint64_t look = m.control | (m.slash & lineStarts) | marks | textStart;
        if (n < 64) look &= (std::uint64_t{1} << n) - 1;
        for (; look != 0; look &= look - 1) {
            const auto j = static_cast<unsigned>(std::countr_zero(look));
            const std::size_t i = at + j;
            const auto endsBefore =
                static_cast<std::uint64_t>(std::popcount(ends & ((std::uint64_t{1} << j) - 1)));
            const std::uint64_t line = scan.lineEnds + endsBefore + 1;
            const unsigned char c = bytes[i];
            if (c == 0) {
                recordRule(scan, TextRule::nul, line);
                scan.lineEnds += endsBefore;
                return;
            }
            if (c == ctrlZ) {
                if (endsInMarker(tailBefore(scan, bytes, i)))
                    recordRule(scan, TextRule::endMarker, line);
                scan.ended = true;
                scan.ctrlZLine = line;
                scan.lineEnds += endsBefore;
                scan.previous = ctrlZ;
                scanAfterText(scan, bytes + i + 1, size - i - 1);
                return;
            }
            if (c == ctrlX) {
                recordRule(scan, TextRule::ctrlX, line);
            } else if (c == ctrlA && (lineStarts >> j & 1) != 0) {
                recordRule(scan, TextRule::ctrlA, line);
            } else if ((m.control >> j & 1) != 0) {
                if (scan.firstLine[static_cast<std::size_t>(TextRule::controlByte)] == 0)
                    scan.controlByteValue = c;
                recordRule(scan, TextRule::controlByte, line);
            } else if (isLineEnd(c)) {
                if (endsInMarker(tailBefore(scan, bytes, i)))
                    recordRule(scan, TextRule::endMarker, line);
            } else { // a "/" at a line start, or the "R" the text begins with
                scan.headSize = 0;
                scan.headLine = line;
                decideHead(scan, bytes + i, size - i);
            }
        }
        scan.lineEnds += static_cast<std::uint64_t>(std::popcount(ends));
        at += n;
    }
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
    wideScan = wide && __builtin_cpu_supports("avx2");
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
    if (!scan.ended && !textScanSettled(scan) && endsInMarker(scan.tail))
        recordRule(scan, TextRule::endMarker, scan.lineEnds + 1);
}
