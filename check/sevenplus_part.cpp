// SPDX-License-Identifier: GPL-3.0-or-later
#include "check/sevenplus_part.h"

#include <array>

#include "check/summary.h"
#include "core/text.h"

namespace velmor::check {
using namespace velmor::core;

namespace {

constexpr std::size_t lineBytes = 69;
// 0-based: where header, long-name and stop lines keep 0xB0 0xB1 and their check byte j.
constexpr std::size_t markAt = 62;
constexpr std::size_t checkByteAt = markAt + 4;
constexpr std::string_view headerStart = " go_7+.";
constexpr std::string_view stopStart = " stop_7+"; // a part ends at the first line so begun

constexpr std::array<std::uint16_t, 256> crcTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1;
        table[i] = static_cast<std::uint16_t>(crc);
    }
    return table;
}
constexpr std::array<std::uint16_t, 256> table = crcTable();

// The code alphabet: index -> byte, and byte -> index (-1 outside it).
constexpr std::array<unsigned char, 216> alphabetBytes() {
    std::array<unsigned char, 216> bytes{};
    std::size_t n = 0;
    for (unsigned b = 0x21; b <= 0xFC; ++b)
        if (b != 0x2A && b != 0x7F && b != 0x91 && b != 0x93)
            bytes[n++] = static_cast<unsigned char>(b);
    return bytes;
}
constexpr std::array<unsigned char, 216> alphabet = alphabetBytes();
static_assert(alphabet[215] == 0xFC);

constexpr std::array<int, 256> alphabetIndexes() {
    std::array<int, 256> indexes{};
    indexes.fill(-1);
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        indexes[alphabet[i]] = static_cast<int>(i);
    return indexes;
}
constexpr std::array<int, 256> alphabetIndex = alphabetIndexes();

unsigned char byteAt(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]);
}

std::uint16_t addToCrc(std::uint16_t crc, unsigned char b) {
    return static_cast<std::uint16_t>(table[crc >> 8] ^ (((crc & 0xFF) << 8) | b));
}

// Columns 68-69 of every line: the CRC of columns 67 down to 1.
bool lineCheckHolds(std::string_view line) {
    if (line.size() < lineBytes) return false;
    std::uint16_t crc = 0;
    for (std::size_t i = lineBytes - 2; i-- > 0;)
        crc = addToCrc(crc, byteAt(line, i));
    const unsigned value = crc & 0x7FFFu;
    return byteAt(line, 67) == alphabet[value % 216] && byteAt(line, 68) == alphabet[value / 216];
}

// The decoder reads at most 80 bytes of a line: the rest of a longer one is a line of its own.
constexpr std::size_t decoderLineBytes = 80;
// A code line is read by its first 67 columns: the data, and its CRC and number.
constexpr std::size_t codeBytes = 67;
// Rebuilding a line tries every character in every place: a part of nothing but damaged lines
// gets that for its first few only, the rest count as lost.
constexpr int repairsTried = 64;

// The lines of a file as the decoder reads them: CR, LF and CR LF end one alike, in any mix.
struct LineReader {
    std::string_view bytes;
    std::size_t pos = 0;
    std::uint64_t number = 0; // the file's line of the piece last taken, 1-based
    bool inLine = false;      // that piece was cut at the decoder's line length
    bool ended = false;       // and it ended in a line end (not at the end of the file)
};

bool atEnd(const LineReader& reader) {
    return reader.pos >= reader.bytes.size();
}

std::string_view withoutTrailingBlanks(std::string_view text) {
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// The next line, without its trailing blanks (an editor's or a mail path's; no line of a part
// ends in one).
std::string_view nextLine(LineReader& reader) {
    if (!reader.inLine) ++reader.number;
    const std::string_view bytes = reader.bytes;
    const std::size_t start = reader.pos;
    std::size_t stop = bytes.find_first_of("\r\n", start);
    if (stop == std::string_view::npos) stop = bytes.size();
    if (stop - start >= decoderLineBytes) {
        reader.pos = start + decoderLineBytes;
        reader.inLine = true;
        reader.ended = true;
        return withoutTrailingBlanks(bytes.substr(start, decoderLineBytes));
    }
    reader.inLine = false;
    reader.ended = stop < bytes.size();
    reader.pos = stop;
    if (stop < bytes.size())
        reader.pos +=
            bytes[stop] == '\r' && stop + 1 < bytes.size() && bytes[stop + 1] == '\n' ? 2 : 1;
    return withoutTrailingBlanks(bytes.substr(start, stop - start));
}

// The decoder takes the first line that begins with " go_7+." for the header, wherever it
// stands: after a send command, mail headers, anything.
bool findHeader(LineReader& reader, std::string_view& header) {
    while (!atEnd(reader)) {
        header = nextLine(reader);
        if (header.starts_with(headerStart)) return true;
    }
    return false;
}

bool readNumber(std::string_view text, int base, std::uint64_t& value) {
    value = 0;
    for (const char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        if (digit < 0) return false;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    }
    return !text.empty();
}

// Header, long-name and stop line: the pair 0xB0 0xB1, the check byte after it, the line check.
bool markedLineHolds(std::string_view line) {
    return line.size() >= lineBytes && byteAt(line, markAt) == 0xB0 &&
           byteAt(line, markAt + 1) == 0xB1 &&
           byteAt(line, checkByteAt) == alphabet[sevenPlusCrc(line.substr(0, checkByteAt)) % 216] &&
           lineCheckHolds(line);
}

// The header's fields (" go_7+. 001 of 003 ANTENNE.ZIP  0020000 1B00 06C ..."), held against each
// other: the file's L = ceil(S / 62) code lines fill parts of B, the last one with the rest.
bool readHeaderFields(std::string_view line, SevenPlusHeader& header) {
    std::uint64_t part = 0, count = 0, size = 0, lines64 = 0, perPart = 0;
    if (!readNumber(line.substr(8, 3), 10, part) || !readNumber(line.substr(15, 3), 10, count) ||
        !readNumber(line.substr(32, 7), 10, size) || !readNumber(line.substr(40, 4), 16, lines64) ||
        !readNumber(line.substr(45, 3), 16, perPart))
        return false;
    std::string_view name = line.substr(19, 12);
    name = name.substr(0, name.find_last_not_of(' ') + 1);
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x21 || c == 0x7F) return false;
    if (name.empty() || part < 1 || part > count || count > 255 || perPart < 1 || perPart > 512 ||
        lines64 % 64 != 0)
        return false;
    const auto fileLines = static_cast<long long>((size + 61) / 62);
    const long long lastLines = fileLines - static_cast<long long>((count - 1) * perPart);
    if (lastLines < 1 || lastLines > static_cast<long long>(perPart)) return false;
    const auto lines = static_cast<long long>(lines64 / 64);
    if (lines != (part < count ? static_cast<long long>(perPart) : lastLines)) return false;
    header.part = static_cast<int>(part);
    header.count = static_cast<int>(count);
    header.name = std::string(name);
    header.size = size;
    header.lines = static_cast<int>(lines);
    header.linesPerPart = static_cast<int>(perPart);
    header.longName = line[65] == '*';
    return true;
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// " stop_7+. (ANTENNE.P01/03) [5E228A63]": the timestamp, where the line holds. The decoder needs
// a stop line for the file's date alone, so nothing else of it is a fault.
std::string stopLineTimestamp(std::string_view line) {
    if (!markedLineHolds(line)) return {};
    const std::size_t open = line.find(") [");
    if (open == std::string_view::npos || open + 12 > markAt || line[open + 11] != ']') return {};
    const std::string_view stamp = line.substr(open + 3, 8);
    for (const char c : stamp)
        if (!isHexDigit(c)) return {};
    return std::string(stamp);
}

// A code line's number within its part, or -1 where its CRC fails. Columns 68-69 (the line
// check) only serve to rebuild a line: the decoder does not look at them otherwise.
int codeLineNumber(std::string_view line) {
    if (line.size() < codeBytes) return -1;
    const int d0 = alphabetIndex[byteAt(line, 64)], d1 = alphabetIndex[byteAt(line, 65)],
              d2 = alphabetIndex[byteAt(line, 66)];
    if (d0 < 0 || d1 < 0 || d2 < 0) return -1;
    const auto v = static_cast<unsigned>(d0 + 216 * d1 + 216 * 216 * d2);
    if ((v & 0x3FFF) != (sevenPlusCrc(line.substr(0, 64)) & 0x3FFFu)) return -1;
    return static_cast<int>(v >> 14);
}

// zeroRuns()[n][d]: the CRC of byte d followed by n zero bytes. The CRC starts at 0 and is linear,
// so changing the byte at 0-based column i by d changes the line check (taken backwards, column
// i is followed by i bytes) by zeroRuns()[i][d]: one look-up a candidate, not a CRC of the line.
using ZeroRuns = std::array<std::array<std::uint16_t, 256>, lineBytes - 2>;
const ZeroRuns& zeroRuns() {
    static const ZeroRuns runs = [] {
        ZeroRuns t{};
        for (unsigned d = 0; d < 256; ++d) {
            std::uint16_t crc = addToCrc(0, static_cast<unsigned char>(d));
            for (auto& run : t) {
                run[d] = crc;
                crc = addToCrc(crc, 0);
            }
        }
        return t;
    }();
    return runs;
}

// Columns 67 down to 1, as the line check takes them.
unsigned backwardCrc(std::string_view line) {
    std::uint16_t crc = 0;
    for (std::size_t i = lineBytes - 2; i-- > 0;)
        crc = addToCrc(crc, byteAt(line, i));
    return crc;
}

// The line check two characters stand for; -1 where they stand for none.
int lineCheckOf(char low, char high) {
    const int lo = alphabetIndex[static_cast<unsigned char>(low)];
    const int hi = alphabetIndex[static_cast<unsigned char>(high)];
    if (lo < 0 || hi < 0 || lo + 216 * hi > 0x7FFF) return -1;
    return lo + 216 * hi;
}

// The one character wrong, missing or extra whose mending makes `holds` true of the line, as
// the decoder rebuilds a line from its line check; the mended line comes back in `mended`.
// `holds` takes in the line check, so only candidates that fit it are tried. A code line's
// characters are of the code alphabet, and its line check's own cannot be the one wrong: its
// CRC would hold then.
template <typename Holds>
bool mendOneCharacter(std::string_view line, std::string& mended, const Holds& holds,
                      bool codeLine) {
    const ZeroRuns& runs = zeroRuns();
    const auto candidates = [&](auto&& tryByte) {
        if (codeLine) {
            for (const unsigned char b : alphabet)
                if (tryByte(b)) return true;
            return false;
        }
        for (unsigned b = 0; b < 256; ++b)
            if (tryByte(static_cast<unsigned char>(b))) return true;
        return false;
    };
    // One of the line check's own two characters wrong, missing or extra: columns 1-67 say
    // what both must be, and the one left standing must be one of them.
    const auto tryLineCheck = [&] {
        const unsigned check = backwardCrc(line) & 0x7FFFu;
        const auto low = static_cast<char>(alphabet[check % 216]);
        const auto high = static_cast<char>(alphabet[check / 216]);
        const bool oneLeft = line.size() == lineBytes
                                 ? line[lineBytes - 2] == low || line[lineBytes - 1] == high
                                 : line[lineBytes - 2] == low || line[lineBytes - 2] == high;
        if (!oneLeft) return false;
        mended.assign(line.substr(0, lineBytes - 2));
        mended += low;
        mended += high;
        return holds(std::string_view(mended));
    };
    if (line.size() == lineBytes) {
        mended.assign(line);
        const int wanted = lineCheckOf(line[lineBytes - 2], line[lineBytes - 1]);
        const unsigned now = backwardCrc(line);
        for (std::size_t i = 0; wanted >= 0 && i < lineBytes - 2; ++i) {
            const auto was = static_cast<unsigned char>(mended[i]);
            if (candidates([&](unsigned char b) {
                    if (b == was ||
                        ((now ^ runs[i][b ^ was]) & 0x7FFF) != static_cast<unsigned>(wanted))
                        return false;
                    mended[i] = static_cast<char>(b);
                    if (holds(std::string_view(mended))) return true;
                    mended[i] = static_cast<char>(was);
                    return false;
                }))
                return true;
        }
        return !codeLine && tryLineCheck();
    }
    if (line.size() == lineBytes + 1) {
        for (std::size_t i = 0; i <= lineBytes; ++i) {
            mended.assign(line.substr(0, i));
            mended.append(line.substr(i + 1));
            if (holds(std::string_view(mended))) return true;
        }
        return false;
    }
    if (line.size() != lineBytes - 1) return false;
    // With a character put in at column i, the columns before it stay where they are and the
    // ones after it move up one: the line check of the rest is a prefix and a suffix of
    // look-ups.
    const int wanted = lineCheckOf(line[lineBytes - 3], line[lineBytes - 2]);
    std::array<unsigned, lineBytes - 1> after{}; // after[i]: columns i+1 ... 66 moved up
    for (std::size_t k = lineBytes - 3; k-- > 0;)
        after[k] = after[k + 1] ^ runs[k + 1][byteAt(line, k)];
    unsigned before = 0; // columns 0 ... i-1 in place
    for (std::size_t i = 0; wanted >= 0 && i < lineBytes - 2; ++i) {
        const unsigned base = before ^ after[i];
        before ^= runs[i][byteAt(line, i)];
        if (candidates([&](unsigned char b) {
                if (((base ^ runs[i][b]) & 0x7FFF) != static_cast<unsigned>(wanted)) return false;
                mended.assign(line.substr(0, i));
                mended += static_cast<char>(b);
                mended.append(line.substr(i));
                return holds(std::string_view(mended));
            }))
            return true;
    }
    return !codeLine && tryLineCheck();
}

void setFault(PartCheck& check, PartFault fault, std::uint64_t line, long long count = 0) {
    if (check.fault != PartFault::none) return;
    check.fault = fault;
    check.line = line;
    check.count = count;
}

void countRepair(PartCheck& check, std::uint64_t line) {
    if (check.repaired++ == 0) check.repairedLine = line;
}

// Bit 7 taken on the way: the header lacks its 0xB0 0xB1, and no byte from it on has bit 7. (A
// header the file ends in was cut short.)
bool bitStripped(std::string_view header, std::string_view fromHeader) {
    if (header.size() >= markAt + 2 && byteAt(header, markAt) == 0xB0 &&
        byteAt(header, markAt + 1) == 0xB1)
        return false;
    for (const char c : fromHeader)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The header, mended as the decoder mends it where one character is wrong, missing or extra.
void checkHeader(PartCheck& check, std::string_view line, std::uint64_t number,
                 std::string_view fromHeader, bool endsTheFile) {
    if (markedLineHolds(line)) {
        if (readHeaderFields(line, check.header))
            check.headerRead = true;
        else
            setFault(check, PartFault::headerFields, number);
        return;
    }
    if (!endsTheFile && bitStripped(line, fromHeader)) {
        setFault(check, PartFault::bitStripped, number);
        return;
    }
    std::string mended;
    SevenPlusHeader fields;
    if (mendOneCharacter(
            line, mended,
            [&](std::string_view text) {
                return text.starts_with(headerStart) && markedLineHolds(text) &&
                       readHeaderFields(text, fields);
            },
            false)) {
        check.header = fields;
        check.headerRead = true;
        countRepair(check, number);
        return;
    }
    setFault(check, PartFault::header, number);
}

// "/Rufzeichen.Liste.txt//////...": the name between the first two slashes.
std::string_view longNameOf(std::string_view line) {
    const std::size_t end = line.find('/', 1);
    return end == std::string_view::npos ? std::string_view() : line.substr(1, end - 1);
}

bool isLongNameLine(std::string_view line) {
    return line.starts_with('/') && markedLineHolds(line);
}

std::string lowerCased(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Part 1's line after the header is its long name, whatever stands there. One that fails its
// check makes the decoder write the file under the header's 8.3 name in lower case, which is
// harm only where the long name is another.
void checkLongName(PartCheck& check, LineReader& reader) {
    // A part cut short there lacks its code lines, which say more.
    if (atEnd(reader)) return;
    LineReader before = reader;
    const std::string_view line = nextLine(reader);
    const std::uint64_t number = reader.number;
    const std::string shortName = lowerCased(check.header.name);
    if (isLongNameLine(line) || (line.starts_with('/') && longNameOf(line) == shortName)) return;
    if (atEnd(reader) && !reader.ended) {
        reader = before;
        return;
    }
    if (!atEnd(reader)) {
        LineReader ahead = reader;
        const std::string_view next = nextLine(ahead);
        if (isLongNameLine(next) && longNameOf(next) == shortName) {
            reader = ahead;
            return;
        }
    }
    setFault(check, PartFault::longName, number);
}

// The code lines up to the stop line or the end of the file, read as the decoder reads them:
// a line whose number is not above the last one used is skipped, a damaged line rebuilt where
// one character is wrong, missing or extra, and what is neither is lost.
void checkCodeLines(PartCheck& check, LineReader& reader) {
    const int expected = check.header.lines;
    int last = -1; // the number of the last line used
    long long missing = 0;
    std::uint64_t firstGap = 0;  // the file's line where lines were first found missing
    std::uint64_t firstLost = 0; // the first damaged line that could not be rebuilt
    std::uint64_t lastUsed = reader.number;
    long long extra = 0;
    std::uint64_t firstExtra = 0;
    int repairs = 0;
    std::string mended;
    while (!atEnd(reader)) {
        const std::string_view line = nextLine(reader);
        if (line.starts_with(stopStart)) {
            check.stopLine = reader.number;
            // The decoder rebuilds a stop line as any other, for its date.
            check.header.timestamp = stopLineTimestamp(line);
            if (check.header.timestamp.empty() &&
                mendOneCharacter(
                    line, mended,
                    [&](std::string_view text) { return !stopLineTimestamp(text).empty(); }, false))
                check.header.timestamp = stopLineTimestamp(mended);
            break;
        }
        int number = codeLineNumber(line);
        if (number < 0 && line.size() >= lineBytes - 1 && line.size() <= lineBytes + 1 &&
            repairs < repairsTried) {
            ++repairs;
            int found = -1;
            if (mendOneCharacter(
                    line, mended,
                    [&](std::string_view text) {
                        found = codeLineNumber(text);
                        return found >= 0 && lineCheckHolds(text);
                    },
                    true)) {
                number = found;
                countRepair(check, reader.number);
            }
        }
        if (number < 0) {
            // A file cut inside a line loses that line with the ones after it.
            const bool cut = atEnd(reader) && !reader.ended;
            if (firstLost == 0 && !cut && !line.empty()) firstLost = reader.number;
            continue;
        }
        if (number <= last) continue;
        if (number >= expected) {
            if (extra++ == 0) firstExtra = reader.number;
            continue;
        }
        if (number > last + 1) {
            if (firstGap == 0) firstGap = reader.number;
            missing += number - last - 1;
        }
        last = number;
        lastUsed = reader.number;
    }
    if (last + 1 < expected) {
        if (firstGap == 0) firstGap = lastUsed + 1;
        missing += expected - last - 1;
    }
    if (missing > 0) {
        if (firstLost != 0 && firstLost <= firstGap)
            setFault(check, PartFault::damagedLine, firstLost, missing);
        else
            setFault(check, PartFault::linesMissing, firstGap, missing);
    } else if (extra > 0) {
        setFault(check, PartFault::linesExtra, firstExtra, extra);
    }
}

} // namespace

char sevenPlusCodeByte(unsigned index) {
    return static_cast<char>(alphabet[index % alphabet.size()]);
}

std::uint16_t sevenPlusCrc(std::string_view bytes) {
    std::uint16_t crc = 0;
    for (const char c : bytes)
        crc = addToCrc(crc, static_cast<unsigned char>(c));
    return crc;
}

bool looksLikeSevenPlus(std::string_view firstBytes) {
    if (firstBytes.ends_with('\x1A')) firstBytes.remove_suffix(1);
    LineReader reader{firstBytes};
    std::string_view header;
    return findHeader(reader, header);
}

PartCheck checkSevenPlusPart(std::string_view bytes) {
    PartCheck check;
    // A DOS editor's Ctrl+Z at the very end is no line of the part.
    if (bytes.ends_with('\x1A')) bytes.remove_suffix(1);
    LineReader reader{bytes};
    std::string_view header;
    if (!findHeader(reader, header)) {
        setFault(check, PartFault::noHeader, 0);
        return check;
    }
    check.isPart = true;
    check.headerLine = reader.number;
    if (bytes.size() > sevenPlusPartBytesMax) {
        setFault(check, PartFault::tooLarge, 0);
        return check;
    }
    const std::size_t headerAt = static_cast<std::size_t>(header.data() - bytes.data());
    checkHeader(check, header, reader.number, bytes.substr(headerAt), atEnd(reader));
    if (!check.headerRead) return check;
    if (check.header.longName && check.header.part == 1) {
        checkLongName(check, reader);
        if (check.fault != PartFault::none) return check;
    }
    checkCodeLines(check, reader);
    return check;
}

SevenPlusLine sevenPlusLineKind(const PartCheck& check, std::uint64_t line) {
    if (!check.isPart || line < check.headerLine || (check.stopLine != 0 && line > check.stopLine))
        return SevenPlusLine::none;
    if (line == check.headerLine) return SevenPlusLine::header;
    if (line == check.headerLine + 1 && check.headerRead && check.header.part == 1 &&
        check.header.longName)
        return SevenPlusLine::longName;
    return SevenPlusLine::code;
}

int sevenPlusPartFromName(std::string_view path) {
    const std::size_t folder = path.find_last_of("\\/:");
    const std::string_view fileName =
        folder == std::string_view::npos ? path : path.substr(folder + 1);
    const std::size_t dot = fileName.find_last_of('.');
    if (dot == std::string_view::npos || fileName.size() - dot != 4) return 0;
    const std::string extension = upperCased(std::string(fileName.substr(dot + 1)));
    if (extension == "7PL") return 1;
    std::uint64_t part = 0;
    if (extension[0] != 'P' || !readNumber(std::string_view(extension).substr(1), 16, part))
        return 0;
    return static_cast<int>(part);
}

namespace {

// How far two headers agree: name, size, count, lines per part and timestamp.
int agreement(const SevenPlusHeader& a, const SevenPlusHeader& b) {
    return (a.name == b.name) + (a.size == b.size) + (a.count == b.count) +
           (a.linesPerPart == b.linesPerPart && a.longName == b.longName) +
           (!a.timestamp.empty() && a.timestamp == b.timestamp);
}

// What the decoder holds every part against part 1 by. The timestamp is not among it: the same
// file encoded again decodes whole from parts of both encodings.
bool sameEncoding(const SevenPlusHeader& a, const SevenPlusHeader& b) {
    return a.name == b.name && a.size == b.size && a.count == b.count &&
           a.linesPerPart == b.linesPerPart && a.longName == b.longName;
}

SeriesFault seriesFault(SeriesFault::Kind kind, int part, std::size_t index, int other = 0) {
    SeriesFault fault;
    fault.kind = kind;
    fault.part = part;
    fault.index = index;
    fault.other = other;
    return fault;
}

} // namespace

SeriesFault checkSevenPlusSeries(std::span<const std::pair<int, PartCheck>> parts) {
    // The series is the encoding most parts belong to; the odd ones out are those that disagree
    // with the most, part 1 as much as any other. Between equals, part 1 is what the decoder
    // holds the others against.
    const SevenPlusHeader* series = nullptr;
    long long best = -1;
    for (const auto& [named, check] : parts) {
        if (!check.headerRead) continue;
        long long same = 0, agreeing = 0;
        for (const auto& [otherNamed, other] : parts) {
            if (!other.headerRead) continue;
            same += sameEncoding(check.header, other.header);
            agreeing += agreement(check.header, other.header);
        }
        const long long score = (same * 8 * 256 + agreeing) * 2 + (check.header.part == 1);
        if (score > best) {
            best = score;
            series = &check.header;
        }
    }
    std::array<bool, 256> sent{};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto& [named, check] = parts[i];
        const int part = check.headerRead ? check.header.part : named;
        if (part == 0) continue; // neither its name nor its header says which: its own fault
        const int shown = named > 0 ? named : part;
        if (check.headerRead && !sameEncoding(check.header, *series)) {
            SeriesFault fault = seriesFault(SeriesFault::otherEncoding, shown, i);
            fault.odd = check.header;
            fault.series = *series;
            return fault;
        }
        if (check.headerRead && named > 0 && named != part)
            return seriesFault(SeriesFault::wrongNumber, named, i, part);
        if (series != nullptr && part > series->count)
            return seriesFault(SeriesFault::beyondCount, part, i, series->count);
        if (sent[static_cast<std::size_t>(part)])
            return seriesFault(SeriesFault::duplicate, part, i);
        sent[static_cast<std::size_t>(part)] = true;
    }
    if (series != nullptr)
        for (int part = 1; part <= series->count; ++part)
            if (!sent[static_cast<std::size_t>(part)])
                return seriesFault(SeriesFault::missing, part, parts.size());
    return {};
}

std::string partFaultText(const PartCheck& check) {
    const std::string line = "Zeile " + std::to_string(check.line);
    const std::string lines =
        check.count == 1 ? "1 Zeile fehlt" : std::to_string(check.count) + " Zeilen fehlen";
    switch (check.fault) {
    case PartFault::none: return "";
    case PartFault::noHeader: return "kein 7PLUS-Kopf gefunden";
    case PartFault::tooLarge: return "zu gro\xE1 f\x81r einen 7PLUS-Teil";
    case PartFault::bitStripped: return "Bit 7 fehlt (7-Bit-Weg)";
    case PartFault::header:
        return line + ": Kopfzeile besch\x84"
                      "digt";
    case PartFault::headerFields: return line + ": Kopfzeile, Angaben passen nicht zusammen";
    case PartFault::longName:
        return line + ": langer Name besch\x84"
                      "digt, der Empf\x84nger verliert ihn";
    case PartFault::damagedLine:
        return line +
               " besch\x84"
               "digt" +
               (check.count > 1 ? ", " + lines : "");
    case PartFault::linesMissing: return lines;
    case PartFault::linesExtra:
        return (check.count == 1 ? "1 Zeile" : std::to_string(check.count) + " Zeilen") +
               " zu viel";
    }
    return "";
}

std::string seriesFaultText(const SeriesFault& fault) {
    const std::string part = "Teil " + std::to_string(fault.part);
    const SevenPlusHeader& odd = fault.odd;
    const SevenPlusHeader& series = fault.series;
    switch (fault.kind) {
    case SeriesFault::none: return "";
    case SeriesFault::otherEncoding:
        if (odd.name != series.name)
            return part + " geh\x94rt zu " + odd.name + ", " + std::to_string(odd.count) +
                   (odd.count == 1 ? " Teil" : " Teile") + ", nicht zu " + series.name;
        if (odd.size != series.size)
            return part + " geh\x94rt zu " + odd.name + " mit " + germanNumber(odd.size) +
                   " Bytes, nicht " + germanNumber(series.size);
        if (odd.count != series.count)
            return part + " geh\x94rt zu " + odd.name + " in " + std::to_string(odd.count) +
                   " Teilen, nicht " + std::to_string(series.count);
        return part + " geh\x94rt zu einer anderen Teilung von " + odd.name;
    case SeriesFault::wrongNumber:
        return part + " laut Name, Teil " + std::to_string(fault.other) + " laut Kopfzeile";
    case SeriesFault::duplicate: return part + " doppelt";
    case SeriesFault::beyondCount:
        return part + " zu viel (" + std::to_string(fault.other) + " Teile)";
    case SeriesFault::missing: return part + " fehlt";
    }
    return "";
}

std::string partRepairText(const PartCheck& check) {
    if (check.repaired == 0) return "";
    const std::string line = "Zeile " + std::to_string(check.repairedLine);
    if (check.repaired == 1) return line + ": 1 Zeichen falsch, der Empf\x84nger korrigiert es";
    return line + " und " + std::to_string(check.repaired - 1) +
           " weitere: je 1 Zeichen falsch, Empf\x84nger korrigiert";
}

std::string sevenPlusUndatedText() {
    return "keine lesbare 7PLUS-Schlusszeile, die Datei kommt ohne ihr Datum an";
}

} // namespace velmor::check
