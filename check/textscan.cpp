// SPDX-License-Identifier: GPL-3.0-or-later
#include "check/textscan.h"

#include <bit>
#include <cstring>

namespace {

constexpr unsigned char ctrlZ = 0x1A;

bool isLineEnd(unsigned char c) {
    return c == '\r' || c == '\n';
}

// 0x80 in every byte of `word` that equals the byte of `pattern`, 0 elsewhere; exact.
std::uint64_t bytesEqual(std::uint64_t word, std::uint64_t pattern) {
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
    const std::uint64_t x = word ^ pattern;
    return ~(((x & low7) + low7) | x | low7);
}

// Line ends in bytes[0, size): every CR, and every LF that does not follow a CR. Eight bytes at a
// time: a big text is counted about as fast as it is read.
std::uint64_t countLineEnds(const unsigned char* bytes, std::size_t size, unsigned char previous) {
    constexpr std::uint64_t crs = 0x0D0D0D0D0D0D0D0DULL, lfs = 0x0A0A0A0A0A0A0A0AULL;
    std::uint64_t ends = 0;
    std::uint64_t crBefore = previous == '\r' ? 0x80 : 0; // the CR mark of the byte before each
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
        const std::uint64_t cr = bytesEqual(word, crs);
        const std::uint64_t lf = bytesEqual(word, lfs);
        const std::uint64_t afterCr = cr << 8 | crBefore;
        // One bit a byte, summed by a multiplication: at most 16, so no byte overflows.
        const std::uint64_t ones = (cr >> 7) + ((lf & ~afterCr) >> 7);
        ends += ones * 0x0101010101010101ULL >> 56;
        crBefore = cr >> 56;
    }
    unsigned char last = crBefore ? '\r' : i == 0 ? previous : bytes[i - 1];
    for (; i < size; ++i) {
        ends += bytes[i] == '\r' || (bytes[i] == '\n' && last != '\r');
        last = bytes[i];
    }
    return ends;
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

bool textScanSettled(const TextScan& scan) {
    return scan.end != TextEnd::none && scan.nul;
}

void scanTextBytes(TextScan& scan, const char* text, std::size_t size) {
    if (size == 0) return;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    if (!scan.nul && std::memchr(bytes, 0, size)) scan.nul = true;
    if (scan.end != TextEnd::none) return;
    if (scan.ctrlZLine != 0) {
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
        return;
    }
    if (scan.slashMatched > 0) { // the block ended within "/EX" again
        scan.previous = bytes[size - 1];
        return;
    }
    // Up to the first Ctrl+Z, where the text may end.
    const void* stop = std::memchr(bytes + from, ctrlZ, size - from);
    const std::size_t limit =
        stop ? static_cast<std::size_t>(static_cast<const unsigned char*>(stop) - bytes) : size;
    const auto before = [&](std::size_t at) { return at == 0 ? scan.previous : bytes[at - 1]; };
    for (std::size_t at = from; at < limit;) {
        const void* slash = std::memchr(bytes + at, '/', limit - at);
        if (!slash) break;
        const auto i = static_cast<std::size_t>(static_cast<const unsigned char*>(slash) - bytes);
        at = i + 1;
        if (!isLineEnd(before(i))) continue;
        int matched = 1;
        std::size_t k = i + 1;
        while (matched > 0 && matched < 3 && k < limit)
            matched = matchEx(matched, bytes[k++]);
        if (matched == 0) continue;
        const std::uint64_t line = scan.lineEnds + countLineEnds(bytes, i, scan.previous) + 1;
        if (matched == 3) {
            endAt(scan, TextEnd::exLine, line);
            return;
        }
        if (k == size) { // the rest of "/EX" may come with the next block
            scan.slashMatched = matched;
            scan.slashLine = line;
        }
    }
    if (stop) {
        scan.ctrlZLine = scan.lineEnds + countLineEnds(bytes, limit, scan.previous) + 1;
        scanAfterCtrlZ(scan, bytes + limit + 1, size - limit - 1);
        return;
    }
    scan.lineEnds += countLineEnds(bytes, size, scan.previous);
    scan.previous = bytes[size - 1];
}
