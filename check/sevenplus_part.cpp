// SPDX-License-Identifier: GPL-3.0-or-later
#include "check/sevenplus_part.h"

#include <array>

#include "core/text.h"

namespace {

constexpr std::size_t lineBytes = 69;
// 0-based: where header, long-name and stop lines keep 0xB0 0xB1 and their check byte j.
constexpr std::size_t markAt = 62;
constexpr std::size_t checkByteAt = markAt + 4;
constexpr std::string_view headerStart = " go_7+.";
constexpr std::string_view stopStart = " stop_7+.";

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
    std::uint16_t crc = 0;
    for (std::size_t i = lineBytes - 2; i-- > 0;)
        crc = addToCrc(crc, byteAt(line, i));
    const unsigned value = crc & 0x7FFFu;
    return byteAt(line, 67) == alphabet[value % 216] && byteAt(line, 68) == alphabet[value / 216];
}

// Header, long-name and stop line: the pair 0xB0 0xB1, the check byte after it, the line check.
bool markedLineHolds(std::string_view line) {
    return byteAt(line, markAt) == 0xB0 && byteAt(line, markAt + 1) == 0xB1 &&
           byteAt(line, checkByteAt) == alphabet[sevenPlusCrc(line.substr(0, checkByteAt)) % 216] &&
           lineCheckHolds(line);
}

enum class LineEnd { none, lf, crLf, cr };

struct Line {
    std::string_view text;
    LineEnd end = LineEnd::none;
};

// The line at `pos`, which moves past its end; LF, CR LF and CR each end one.
Line takeLine(std::string_view bytes, std::size_t& pos) {
    const std::size_t start = pos;
    std::size_t stop = bytes.find_first_of("\r\n", start);
    Line line;
    if (stop == std::string_view::npos) {
        pos = bytes.size();
        line.text = bytes.substr(start);
        return line;
    }
    line.text = bytes.substr(start, stop - start);
    if (bytes[stop] == '\n')
        line.end = LineEnd::lf;
    else if (stop + 1 < bytes.size() && bytes[stop + 1] == '\n')
        line.end = LineEnd::crLf;
    else
        line.end = LineEnd::cr;
    pos = stop + (line.end == LineEnd::crLf ? 2 : 1);
    return line;
}

bool isBlank(std::string_view text) {
    return text.find_first_not_of(" \t") == std::string_view::npos;
}

// The lines of a file one after the other, counted, with their ends held to the first one's kind.
struct LineReader {
    std::string_view bytes;
    std::size_t pos = 0;
    std::uint64_t number = 0; // the line last taken, 1-based
    LineEnd kind = LineEnd::none;
    bool endsDiffer = false; // the line last taken ends otherwise than the lines before
};

bool atEnd(const LineReader& reader) {
    return reader.pos >= reader.bytes.size();
}

Line nextLine(LineReader& reader) {
    const Line line = takeLine(reader.bytes, reader.pos);
    ++reader.number;
    reader.endsDiffer = false;
    if (line.end != LineEnd::none) {
        if (reader.kind == LineEnd::none) reader.kind = line.end;
        reader.endsDiffer = line.end != reader.kind;
    }
    return line;
}

// Past blank lines and at most one other line (the send command) to the header; false when
// something else stands first.
bool findHeader(LineReader& reader, Line& header) {
    bool commandSeen = false;
    while (!atEnd(reader)) {
        header = nextLine(reader);
        if (header.text.starts_with(headerStart)) return true;
        if (isBlank(header.text)) continue;
        if (commandSeen) return false;
        commandSeen = true;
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

char hexDigit(int value) {
    return "0123456789ABCDEF"[value & 15];
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// " stop_7+. (ANTENNE.P01/03) [5E228A63]", blanks to 62, then 0xB0 0xB1 0xB2 0xDB and the checks.
PartFault readStopLine(std::string_view line, SevenPlusHeader& header) {
    if (!markedLineHolds(line) || byteAt(line, markAt + 2) != 0xB2 ||
        byteAt(line, markAt + 3) != 0xDB)
        return PartFault::stopLine;
    std::string names = " stop_7+. (" + header.name.substr(0, header.name.find('.'));
    if (header.count == 1)
        names += ".7PL)";
    else
        names += {'.',
                  'P',
                  hexDigit(header.part >> 4),
                  hexDigit(header.part),
                  '/',
                  hexDigit(header.count >> 4),
                  hexDigit(header.count),
                  ')'};
    if (!line.starts_with(names)) return PartFault::stopLineDiffers;
    const std::string_view rest = line.substr(names.size(), markAt - names.size());
    if (rest.size() < 11 || !rest.starts_with(" [") || rest[10] != ']' || !isBlank(rest.substr(11)))
        return PartFault::stopLine;
    const std::string_view stamp = rest.substr(2, 8);
    for (const char c : stamp)
        if (!isHexDigit(c)) return PartFault::stopLine;
    header.timestamp = std::string(stamp);
    return PartFault::none;
}

bool inAlphabet(std::string_view line) {
    for (const char c : line)
        if (alphabetIndex[static_cast<unsigned char>(c)] < 0) return false;
    return true;
}

// A code line's number within its part, or -1 when its checks fail.
int codeLineNumber(std::string_view line) {
    const auto v = static_cast<unsigned>(alphabetIndex[byteAt(line, 64)] +
                                         216 * alphabetIndex[byteAt(line, 65)] +
                                         216 * 216 * alphabetIndex[byteAt(line, 66)]);
    if ((v & 0x3FFF) != (sevenPlusCrc(line.substr(0, 64)) & 0x3FFFu) || !lineCheckHolds(line))
        return -1;
    return static_cast<int>(v >> 14);
}

void setFault(PartCheck& check, PartFault fault, std::uint64_t line, long long count = 0) {
    if (check.fault != PartFault::none) return;
    check.fault = fault;
    check.line = line;
    check.count = count;
}

// Lines of the wrong length or end, which every kind of line shares as its first fault.
bool lineShapeFails(PartCheck& check, const LineReader& reader, const Line& line) {
    if (reader.endsDiffer)
        setFault(check, PartFault::lineEnds, reader.number);
    else if (line.text.size() != lineBytes)
        setFault(check, PartFault::lineLength, reader.number,
                 static_cast<long long>(line.text.size()));
    return check.fault != PartFault::none;
}

// The code lines up to the stop line, whose line comes back in `stop` (false without one).
bool checkCodeLines(PartCheck& check, LineReader& reader, Line& stop) {
    const int expected = check.header.lines;
    int next = 0; // the number the next code line carries
    long long missing = 0;
    std::uint64_t firstGap = 0;
    std::uint64_t lastGood = reader.number; // the last line that was in order
    bool stopFound = false;
    // A gap before another fault is the first fault: lines missing, as many as seen up to here.
    const auto fail = [&](PartFault fault, std::uint64_t line, long long count = 0) {
        if (missing > 0) setFault(check, PartFault::linesMissing, firstGap, missing);
        setFault(check, fault, line, count);
        return false;
    };
    while (!atEnd(reader)) {
        const Line line = nextLine(reader);
        if (line.text.starts_with(stopStart)) {
            stop = line;
            stopFound = true;
            break;
        }
        // A file cut off inside a line: that line is missing as the ones after it.
        if (atEnd(reader) && line.end == LineEnd::none && line.text.size() < lineBytes) break;
        if (reader.endsDiffer) return fail(PartFault::lineEnds, reader.number);
        if (line.text.size() != lineBytes)
            return fail(PartFault::lineLength, reader.number,
                        static_cast<long long>(line.text.size()));
        if (!inAlphabet(line.text)) return fail(PartFault::alphabet, reader.number);
        const int number = codeLineNumber(line.text);
        if (number < 0) return fail(PartFault::damagedLine, reader.number);
        if (number >= expected && next == expected) {
            const std::uint64_t firstExtra = reader.number;
            long long extra = 1;
            while (!atEnd(reader) && !nextLine(reader).text.starts_with(stopStart))
                ++extra;
            return fail(PartFault::linesExtra, firstExtra, extra);
        }
        // Lines in another order: the first one out of place, where the gap seemed to open.
        if (number < next || number >= expected) {
            setFault(check, PartFault::lineNumber, firstGap != 0 ? firstGap : reader.number);
            return false;
        }
        if (number > next && firstGap == 0) firstGap = reader.number;
        missing += number - next;
        next = number + 1;
        lastGood = reader.number;
    }
    const std::uint64_t after = lastGood + 1;
    if (next < expected && firstGap == 0) firstGap = after;
    missing += expected - next;
    if (missing > 0)
        setFault(check, PartFault::linesMissing, firstGap, missing);
    else if (!stopFound)
        setFault(check, PartFault::stopLineMissing, after);
    return stopFound;
}

} // namespace

std::uint16_t sevenPlusCrc(std::string_view bytes) {
    std::uint16_t crc = 0;
    for (const char c : bytes)
        crc = addToCrc(crc, static_cast<unsigned char>(c));
    return crc;
}

bool looksLikeSevenPlus(std::string_view firstBytes) {
    LineReader reader{firstBytes};
    Line header;
    return findHeader(reader, header);
}

PartCheck checkSevenPlusPart(std::string_view bytes) {
    PartCheck check;
    // A DOS editor's Ctrl+Z at the very end is no line of the part.
    if (bytes.ends_with('\x1A')) bytes.remove_suffix(1);
    LineReader reader{bytes};
    Line line;
    if (!findHeader(reader, line)) {
        setFault(check, PartFault::noHeader, 0);
        return check;
    }
    check.isPart = true;
    if (bytes.size() > sevenPlusPartBytesMax) {
        setFault(check, PartFault::tooLarge, 0);
        return check;
    }
    if (lineShapeFails(check, reader, line)) return check;
    if (byteAt(line.text, markAt) != 0xB0 || byteAt(line.text, markAt + 1) != 0xB1) {
        setFault(check, PartFault::bitStripped, reader.number);
        return check;
    }
    if (!markedLineHolds(line.text)) {
        setFault(check, PartFault::header, reader.number);
        return check;
    }
    if (!readHeaderFields(line.text, check.header)) {
        setFault(check, PartFault::headerFields, reader.number);
        return check;
    }
    check.headerRead = true;

    if (check.header.longName && check.header.part == 1) {
        const Line longName = nextLine(reader);
        if (atEnd(reader) && longName.end == LineEnd::none && longName.text.size() < lineBytes) {
            setFault(check, PartFault::linesMissing, reader.number, check.header.lines);
            return check;
        }
        if (lineShapeFails(check, reader, longName)) return check;
        if (!longName.text.starts_with('/') || !markedLineHolds(longName.text)) {
            setFault(check, PartFault::longName, reader.number);
            return check;
        }
    }

    Line stop;
    if (!checkCodeLines(check, reader, stop)) return check;
    if (lineShapeFails(check, reader, stop)) return check;
    const PartFault stopFault = readStopLine(stop.text, check.header);
    if (stopFault != PartFault::none) {
        setFault(check, stopFault, reader.number);
        return check;
    }

    bool exSeen = false;
    while (!atEnd(reader)) {
        line = nextLine(reader);
        if (reader.endsDiffer) {
            setFault(check, PartFault::lineEnds, reader.number);
            break;
        }
        if (isBlank(line.text)) continue;
        const bool ex = line.text.size() >= 3 && line.text[0] == '/' &&
                        (line.text[1] == 'e' || line.text[1] == 'E') &&
                        (line.text[2] == 'x' || line.text[2] == 'X') &&
                        isBlank(line.text.substr(3));
        if (!ex || exSeen) {
            setFault(check, PartFault::textAfter, reader.number);
            break;
        }
        exSeen = true;
    }
    return check;
}

int sevenPlusPartFromName(std::string_view fileName) {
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

bool sameEncoding(const SevenPlusHeader& a, const SevenPlusHeader& b) {
    return a.name == b.name && a.size == b.size && a.count == b.count &&
           a.linesPerPart == b.linesPerPart && a.longName == b.longName &&
           (a.timestamp.empty() || b.timestamp.empty() || a.timestamp == b.timestamp);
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
    // Part 1 is what every other part is held against; without a readable part 1, the first
    // readable part stands in (and part 1 is missing).
    const SevenPlusHeader* first = nullptr;
    for (const auto& [named, check] : parts) {
        if (!check.headerRead) continue;
        if (first == nullptr || (check.header.part == 1 && first->part != 1)) first = &check.header;
    }
    std::array<bool, 256> sent{};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto& [named, check] = parts[i];
        const int part = check.headerRead ? check.header.part : named;
        if (part == 0) continue; // neither its name nor its header says which: its own fault
        const int shown = named > 0 ? named : part;
        if (check.headerRead && !sameEncoding(check.header, *first))
            return seriesFault(SeriesFault::otherEncoding, shown, i);
        if (check.headerRead && named > 0 && named != part)
            return seriesFault(SeriesFault::wrongNumber, named, i, part);
        if (first != nullptr && part > first->count)
            return seriesFault(SeriesFault::beyondCount, part, i,
                               first != nullptr ? first->count : 0);
        if (sent[static_cast<std::size_t>(part)])
            return seriesFault(SeriesFault::duplicate, part, i);
        sent[static_cast<std::size_t>(part)] = true;
    }
    if (first != nullptr)
        for (int part = 1; part <= first->count; ++part)
            if (!sent[static_cast<std::size_t>(part)])
                return seriesFault(SeriesFault::missing, part, parts.size());
    return {};
}

std::string partFaultText(const PartCheck& check) {
    const std::string line = "Zeile " + std::to_string(check.line);
    const std::string count = std::to_string(check.count);
    switch (check.fault) {
    case PartFault::none: return "";
    case PartFault::noHeader: return "keine 7PLUS-Kopfzeile";
    case PartFault::tooLarge: return "zu gro\xE1 f\x81r einen 7PLUS-Teil";
    case PartFault::lineEnds: return line + ": andere Zeilenenden als davor";
    case PartFault::lineLength: return line + ": " + count + " statt 69 Zeichen";
    case PartFault::bitStripped: return "Bit 7 fehlt (7-Bit-Weg)";
    case PartFault::header:
        return "Kopfzeile besch\x84"
               "digt";
    case PartFault::headerFields: return "Kopfzeile: Angaben passen nicht zusammen";
    case PartFault::longName:
        return line + " (langer Name) besch\x84"
                      "digt";
    case PartFault::alphabet:
        return line + ": Zeichen au\xE1"
                      "erhalb des Codes";
    case PartFault::damagedLine:
        return line + " besch\x84"
                      "digt";
    case PartFault::lineNumber: return line + ": falsche Zeilennummer";
    case PartFault::linesMissing:
        return check.count == 1 ? "1 Zeile fehlt" : count + " Zeilen fehlen";
    case PartFault::linesExtra:
        return (check.count == 1 ? "1 Zeile" : count + " Zeilen") + " zu viel";
    case PartFault::stopLineMissing: return "Schlusszeile fehlt";
    case PartFault::stopLine:
        return line + ": Schlusszeile besch\x84"
                      "digt";
    case PartFault::stopLineDiffers: return line + ": Schlusszeile passt nicht zur Kopfzeile";
    case PartFault::textAfter: return line + ": Text nach der Schlusszeile";
    }
    return "";
}

std::string seriesFaultText(const SeriesFault& fault) {
    const std::string part = "Teil " + std::to_string(fault.part);
    switch (fault.kind) {
    case SeriesFault::none: return "";
    case SeriesFault::otherEncoding: return part + " geh\x94rt zu einer anderen Kodierung";
    case SeriesFault::wrongNumber:
        return part + " laut Name, Teil " + std::to_string(fault.other) + " laut Kopfzeile";
    case SeriesFault::duplicate: return part + " doppelt";
    case SeriesFault::beyondCount:
        return part + " zu viel (" + std::to_string(fault.other) + " Teile)";
    case SeriesFault::missing: return part + " fehlt";
    }
    return "";
}
