// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A 7PLUS part held against what every receiver's decoder needs of it, and a series of parts
// against its first part. Pure functions over a file's bytes: the caller reads the file.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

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
    noHeader,     // no header line where a part has it
    tooLarge,     // more bytes than any part
    lineEnds,     // a line end of another kind than the first
    lineLength,   // a line not 69 bytes long
    bitStripped,  // the header's 0xB0 0xB1 are gone: a 7-bit path took bit 7
    header,       // the header's checks fail
    headerFields, // the header's numbers do not fit together
    longName,     // the long-name line is missing or damaged
    alphabet,     // a byte outside the code alphabet
    damagedLine,  // a code line's checks fail
    lineNumber,   // a code line out of order or repeated
    linesMissing, // the part holds fewer code lines than its header says
    linesExtra,   // or more
    stopLineMissing,
    stopLine,        // the stop line's checks fail
    stopLineDiffers, // the stop line names another file, part or count than the header
    textAfter,       // more than blank lines and one /ex after the stop line
};

struct PartCheck {
    bool isPart = false;     // a header line stands where a part has it
    bool headerRead = false; // the header's checks passed: its fields are in `header`
    SevenPlusHeader header;
    PartFault fault = PartFault::none;
    std::uint64_t line = 0; // 1-based line of the file where the fault is
    long long count = 0;    // lines missing or extra; the wrong line's length for lineLength
};

// The CRC every check of a part is made of (the CCITT table, each byte in at the low end).
std::uint16_t sevenPlusCrc(std::string_view bytes);

// Whether the file these first bytes (a KiB will do) begin is a 7PLUS part: a header line after
// nothing but blank lines and at most one other line, the send command the encoder can put there.
bool looksLikeSevenPlus(std::string_view firstBytes);

// The whole file's bytes checked as one part; the first fault found wins, except that the
// count of missing lines takes in every gap up to the stop line.
PartCheck checkSevenPlusPart(std::string_view bytes);

// The part number a file name gives a 7PLUS part: NAME.7PL is 1, NAME.P01 ... NAME.PFF (hex, any
// case) 1 ... 255; 0 for any other name. Only the contents say whether a file is a part: PROG.PDF
// gives 223.
int sevenPlusPartFromName(std::string_view fileName);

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
    int part = 0;          // the part the text names (the file name's where it has one)
    int other = 0;         // wrongNumber: the header's part; beyondCount: the series' count
    std::size_t index = 0; // the position of the file in the series handed over
};

// A series in the order sent: the part number each file name says (sevenPlusPartFromName) and
// its part's check. It is whole when every part agrees with part 1 and the parts are 1 ... N,
// each once and each the one its file name says. Parts whose header could not be read count by
// their file names; their own fault is the part check's to name.
SeriesFault checkSevenPlusSeries(std::span<const std::pair<int, PartCheck>> parts);

// German words for a fault, code page 437, short enough to follow a DOS path on a row of 76
// ("Zeile 8 besch\x84digt", "6 Zeilen fehlen", "Teil 3 fehlt"). Empty for none.
std::string partFaultText(const PartCheck& check);
std::string seriesFaultText(const SeriesFault& fault);
