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

constexpr unsigned char ctrlZ = 0x1A;

bool isLineEnd(unsigned char c) {
    return c == '\r' || c == '\n';
}

// One bit for each of up to 64 bytes: the CRs, the LFs, what the scan must stop at (a "/" or a
// Ctrl+Z), and the NULs.
struct ByteMasks {
    std::uint64_t cr = 0, lf = 0, stop = 0, nul = 0;
};

ByteMasks masksOf(const unsigned char* bytes, std::size_t size) {
    ByteMasks m;
#if defined(__SSE2__)
    // A text of any size is scanned about as fast as it is read.
    if (size == 64) {
        const auto bitsOf = [](__m128i eq) {
            return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(eq)));
        };
        const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
        const __m128i slash = _mm_set1_epi8('/'), z = _mm_set1_epi8(static_cast<char>(ctrlZ));
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * k));
            const int shift = 16 * k;
            m.cr |= bitsOf(_mm_cmpeq_epi8(v, cr)) << shift;
            m.lf |= bitsOf(_mm_cmpeq_epi8(v, lf)) << shift;
            m.stop |= bitsOf(_mm_or_si128(_mm_cmpeq_epi8(v, slash), _mm_cmpeq_epi8(v, z))) << shift;
            m.nul |= bitsOf(_mm_cmpeq_epi8(v, _mm_setzero_si128())) << shift;
        }
        return m;
    }
#endif
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (bytes[i] == '\r') m.cr |= bit;
        if (bytes[i] == '\n') m.lf |= bit;
        if (bytes[i] == '/' || bytes[i] == ctrlZ) m.stop |= bit;
        if (bytes[i] == 0) m.nul |= bit;
    }
    return m;
}

// The line ends of the 64 bytes at `bytes`, when none of them is a stop, and whether one is a NUL;
// bytes[-1] must be readable. Most of a text is such bytes, and they need no masks.
bool countPlainLineEnds(const unsigned char* bytes, std::uint64_t& ends, bool& nul) {
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    const __m128i slash = _mm_set1_epi8('/'), z = _mm_set1_epi8(static_cast<char>(ctrlZ));
    __m128i stops = _mm_setzero_si128(), count = _mm_setzero_si128(), nuls = _mm_setzero_si128();
    for (int k = 0; k < 4; ++k) {
        const auto* at = reinterpret_cast<const __m128i*>(bytes + 16 * k);
        const __m128i v = _mm_loadu_si128(at);
        const __m128i before = _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(bytes + 16 * k - 1)); // each byte's predecessor
        stops = _mm_or_si128(stops, _mm_or_si128(_mm_cmpeq_epi8(v, slash), _mm_cmpeq_epi8(v, z)));
        nuls = _mm_or_si128(nuls, _mm_cmpeq_epi8(v, _mm_setzero_si128()));
        // Every CR, and every LF whose byte before is not a CR; each a -1 in its lane.
        const __m128i lfAlone = _mm_andnot_si128(_mm_cmpeq_epi8(before, cr), _mm_cmpeq_epi8(v, lf));
        count = _mm_sub_epi8(count, _mm_or_si128(_mm_cmpeq_epi8(v, cr), lfAlone));
    }
    if (_mm_movemask_epi8(stops) != 0) return false;
    std::uint64_t sums[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums), _mm_sad_epu8(count, _mm_setzero_si128()));
    ends = sums[0] + sums[1];
    nul = _mm_movemask_epi8(nuls) != 0;
    return true;
#else
    (void)bytes;
    (void)ends;
    (void)nul;
    return false;
#endif
}

#if defined(VELMOR_TEXT_SCAN_AVX2)
// The same, 32 bytes a step, for the processors that have AVX2: most have, and the scan then keeps
// up with the read.
[[gnu::target("avx2")]] bool countPlainLineEndsWide(const unsigned char* bytes, std::uint64_t& ends,
                                                    bool& nul) {
    const __m256i cr = _mm256_set1_epi8('\r'), lf = _mm256_set1_epi8('\n');
    const __m256i slash = _mm256_set1_epi8('/'), z = _mm256_set1_epi8(static_cast<char>(ctrlZ));
    const __m256i zero = _mm256_setzero_si256();
    __m256i stops = zero, count = zero, nuls = zero;
    for (int k = 0; k < 2; ++k) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32 * k));
        const __m256i before =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32 * k - 1));
        stops = _mm256_or_si256(
            stops, _mm256_or_si256(_mm256_cmpeq_epi8(v, slash), _mm256_cmpeq_epi8(v, z)));
        nuls = _mm256_or_si256(nuls, _mm256_cmpeq_epi8(v, zero));
        const __m256i lfAlone =
            _mm256_andnot_si256(_mm256_cmpeq_epi8(before, cr), _mm256_cmpeq_epi8(v, lf));
        count = _mm256_sub_epi8(count, _mm256_or_si256(_mm256_cmpeq_epi8(v, cr), lfAlone));
    }
    if (_mm256_movemask_epi8(stops) != 0) return false;
    std::uint64_t sums[4];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums), _mm256_sad_epu8(count, zero));
    ends = sums[0] + sums[1] + sums[2] + sums[3];
    nul = _mm256_movemask_epi8(nuls) != 0;
    return true;
}

bool wideScan = __builtin_cpu_supports("avx2");
#endif

bool countPlainLineEndsOfTheProcessor(const unsigned char* bytes, std::uint64_t& ends, bool& nul) {
#if defined(VELMOR_TEXT_SCAN_AVX2)
    if (wideScan) return countPlainLineEndsWide(bytes, ends, nul);
#endif
    return countPlainLineEnds(bytes, ends, nul);
}

// "/EX" matched so far plus `c`: the next count, or 0 when it fails.
int matchEx(int matched, unsigned char c) {
    if (matched == 1 && (c == 'E' || c == 'e')) return 2;
    if (matched == 2 && (c == 'X' || c == 'x')) return 3;
    return 0;
}

void endAt(TextScan& scan, TextEnd end, std::uint64_t line) {
    scan.end = end;
    scan.endLine = line;
}

// After the first Ctrl+Z only its own kind and line ends may follow.
void scanAfterCtrlZ(TextScan& scan, const unsigned char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        if (bytes[i] != ctrlZ && !isLineEnd(bytes[i])) {
            endAt(scan, TextEnd::ctrlZ, scan.ctrlZLine);
            return;
        }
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
    return scan.end != TextEnd::none && scan.nul;
}

// A NUL among the bytes from `from` on: where the scan below stops early, the rest of the block is
// looked through for one alone.
void findNul(TextScan& scan, const unsigned char* bytes, std::size_t from, std::size_t size) {
    if (!scan.nul && from < size && std::memchr(bytes + from, 0, size - from)) scan.nul = true;
}

void scanTextBytes(TextScan& scan, const char* text, std::size_t size) {
    if (size == 0) return;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    if (scan.end != TextEnd::none) {
        findNul(scan, bytes, 0, size);
        return;
    }
    if (scan.ctrlZLine != 0) {
        findNul(scan, bytes, 0, size);
        scanAfterCtrlZ(scan, bytes, size);
        return;
    }
    std::size_t from = 0;
    // A "/" or "/E" at the end of the last block.
    // A failing byte is looked at again below: it may be a line end or a Ctrl+Z.
    while (scan.slashMatched > 0 && scan.slashMatched < 3 && from < size) {
        scan.slashMatched = matchEx(scan.slashMatched, bytes[from]);
        if (scan.slashMatched > 0) ++from;
    }
    if (scan.slashMatched == 3) {
        endAt(scan, TextEnd::exLine, scan.slashLine);
        findNul(scan, bytes, 0, size);
        return;
    }
    if (scan.slashMatched > 0) { // the block ended within "/EX" again
        scan.previous = bytes[size - 1];
        findNul(scan, bytes, 0, size);
        return;
    }
    // 64 bytes at a time; the line ends are counted from the masks, exactly up to where the
    // mailbox ends the text.
    bool crBefore = scan.previous == '\r';
    for (std::size_t at = 0; at < size; at += 64) {
        const std::size_t n = std::min<std::size_t>(64, size - at);
        std::uint64_t plainEnds;
        bool plainNul = false;
        if (at > 0 && n == 64 &&
            countPlainLineEndsOfTheProcessor(bytes + at, plainEnds, plainNul)) {
            scan.nul = scan.nul || plainNul;
            scan.lineEnds += plainEnds;
            crBefore = bytes[at + 63] == '\r';
            continue;
        }
        const ByteMasks m = masksOf(bytes + at, n);
        if (m.nul) scan.nul = true;
        const std::uint64_t ends = m.cr | (m.lf & ~(m.cr << 1 | std::uint64_t{crBefore}));
        for (std::uint64_t stops = m.stop; stops != 0; stops &= stops - 1) {
            const auto j = static_cast<unsigned>(std::countr_zero(stops));
            const std::size_t i = at + j;
            const std::uint64_t line =
                scan.lineEnds +
                static_cast<std::uint64_t>(std::popcount(ends & ((std::uint64_t{1} << j) - 1))) + 1;
            if (bytes[i] == ctrlZ) {
                scan.ctrlZLine = line;
                findNul(scan, bytes, at + n, size);
                scanAfterCtrlZ(scan, bytes + i + 1, size - i - 1);
                return;
            }
            if (!isLineEnd(i == 0 ? scan.previous : bytes[i - 1])) continue;
            // A Ctrl+Z within "/EX" fails the match and is then found here as a stop.
            int matched = 1;
            std::size_t k = i + 1;
            while (matched > 0 && matched < 3 && k < size)
                matched = matchEx(matched, bytes[k++]);
            if (matched == 3) {
                endAt(scan, TextEnd::exLine, line);
                findNul(scan, bytes, at + n, size);
                return;
            }
            if (matched > 0) { // the rest of "/EX" may come with the next block
                scan.slashMatched = matched;
                scan.slashLine = line;
            }
        }
        scan.lineEnds += static_cast<std::uint64_t>(std::popcount(ends));
        crBefore = (m.cr >> (n - 1) & 1) != 0;
    }
    scan.previous = bytes[size - 1];
}
