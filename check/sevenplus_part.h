// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A 7PLUS part read as the receiver's decoder reads it, and a series of parts judged as a whole.
// Pure functions over a file's bytes: the caller reads the file.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace velmor::check {

// The largest part the encoder writes (header, long-name line, 512 code lines and the stop line,
// 71 bytes each with CR LF), with room for a send command, blank lines and /ex. Hand over at most
// one byte more: a longer file is refused as too large before anything else.
inline constexpr std::size_t sevenPlusPartBytesMax = 40 * 1024;

// What the header line says, with the stop line's timestamp. Name and timestamp are the file's
// bytes: shown on the screen, they go through the glyph output like any file text.
struct SevenPlusHeader {
    int part = 0, count = 0; // part P of N
    std::string name;        // the encoded file's 8.3 name, blanks cut off
    std::uint64_t size = 0;  // the encoded file's bytes
    int lines = 0;           // code lines of this part
    int linesPerPart = 0;    // B: the code lines of every part but the last
    bool longName = false;   // column 66 is '*': part 1 carries the long-name line
    std::string timestamp;   // 8 hex digits of the stop line; empty until one is read
};

enum class PartFault {
    none,
    noHeader,     // no line begins with " go_7+.": the decoder finds no part
    tooLarge,     // more bytes than any part
    bitStripped,  // the header's 0xB0 0xB1 are gone: a 7-bit path took bit 7
    header,       // the header's checks fail, and no one character mends them
    headerFields, // the header's numbers do not fit together
    longName,     // part 1's line after the header is no long-name line
    damagedLine,  // a code line that cannot be rebuilt, and with it `count` lines lost
    linesMissing, // the part lacks `count` of the code lines its header says
    linesExtra,   // or has lines numbered beyond them
};

struct PartCheck {
    bool isPart = false;          // a header line stands where a part has it
    bool headerRead = false;      // the header's checks passed: its fields are in `header`
    std::uint64_t headerLine = 0; // 1-based lines of the file that hold the header
    std::uint64_t stopLine = 0;   // and the stop line, 0 for none
    SevenPlusHeader header;
    PartFault fault = PartFault::none;
    std::uint64_t line = 0; // 1-based line of the file where the fault is
    long long count = 0;    // lines missing or extra
    // Lines the receiver's decoder repairs by itself (one character wrong, missing or extra):
    // the first one's line in the file, and how many.
    std::uint64_t repairedLine = 0;
    long long repaired = 0;
};

// The CRC every check of a part is made of (the CCITT table, each byte in at the low end).
std::uint16_t sevenPlusCrc(std::string_view bytes);
// Character `index` (0-215) of the code alphabet: the bytes 0x21-0xFC without "*", DEL, 0x91
// and 0x93.
char sevenPlusCodeByte(unsigned index);

// Whether these bytes hold a 7PLUS header line where the decoder finds one: the first line that
// begins with " go_7+.", after any number of other lines.
bool looksLikeSevenPlus(std::string_view firstBytes);

// The whole file's bytes checked as one part, as far as the decoder reads it: what it reads whole
// (trailing blanks, repeated lines, line ends of any kind, anything after the stop line or a stop
// line missing) is no fault; what it rebuilds itself is counted in `repaired`; the first fault
// found wins, except that the count of missing lines takes in the whole part.
PartCheck checkSevenPlusPart(std::string_view bytes);

// The part number a file name gives a 7PLUS part: NAME.7PL is 1, NAME.P01 ... NAME.PFF (hex, any
// case) 1 ... 255; 0 for any other name. Only the contents say whether a file is a part: PROG.PDF
// gives 223. Of a DOS or Linux path, its last name counts.
int sevenPlusPartFromName(std::string_view path);

// Where line `line` of a file lies in its part: its header, part 1's long-name line (the encoded
// file's name), or a line of code (any other line from the header to the stop line); none before
// the header and after the stop line.
enum class SevenPlusLine { none, header, longName, code };
SevenPlusLine sevenPlusLineKind(const PartCheck& check, std::uint64_t line);

struct SeriesFault {
    enum Kind {
        none,
        otherEncoding, // the header or timestamp disagrees with part 1's
        wrongNumber,   // the file name says another part than its header
        duplicate,     // a part sent twice
        beyondCount,   // a file name's part beyond the series' count
        missing,       // a part of 1 ... N not sent
    };
    Kind kind = none;
    int part = 0;                // the part the text names (the file name's where it has one)
    int other = 0;               // wrongNumber: the header's part; beyondCount: the series' count
    std::size_t index = 0;       // the position of the file in the series handed over
    SevenPlusHeader odd, series; // otherEncoding: the part's header, and the series'
};

// A series in the order sent: the part number each file name says (sevenPlusPartFromName) and
// its part's check. It is whole when every part is of one encoding and the parts are 1 ... N,
// each once and each the one its file name says. Where parts disagree, the encoding is the one
// most of them share, so the part that disagrees with the most is the one named. Parts whose header
// could not be read count by their file names; their own fault is the part check's to name.
SeriesFault checkSevenPlusSeries(std::span<const std::pair<int, PartCheck>> parts);

// German words for a fault, code page 437, short enough to follow a DOS path on a row of 76
// ("Zeile 8 besch\x84digt", "6 Zeilen fehlen", "Teil 3 fehlt"). Empty for none.
std::string partFaultText(const PartCheck& check);
std::string seriesFaultText(const SeriesFault& fault);
// A series none of whose stop lines can be read: the decoder writes the file all the same, dated
// when it is decoded.
std::string sevenPlusUndatedText();
// "Zeile 8: 1 Zeichen falsch, der Empfänger korrigiert es"; empty where no line is repaired.
std::string partRepairText(const PartCheck& check);

} // namespace velmor::check
