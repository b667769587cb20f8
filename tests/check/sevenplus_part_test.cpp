// SPDX-License-Identifier: GPL-3.0-or-later
// 7PLUS parts and series: the encoder's own files pass, and copies damaged as on the way fail
// with the words the operator reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <vector>

#include "check/sevenplus_part.h"

using namespace velmor::check;

namespace {

// Binary mode keeps the bytes as they stand in the sample; in text mode Windows would turn CR LF
// into LF and stop at a Ctrl-Z, and the line end cases below would test something else.
std::string sample(const std::string& name) {
    std::ifstream in(std::filesystem::path(VELMOR_TESTS_DIR) / "check" / "7plus" / name,
                     std::ios::binary);
    // An ASSERT cannot stand in a function that returns a value, so a sample that is not found
    // fails the test here and the caller still gets an empty string.
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), {}};
}

// The samples end their lines in LF.
std::vector<std::string> linesOf(const std::string& bytes) {
    // std::getline() splits at LF alone and yields no empty line after a final LF, so
    // joined(linesOf(bytes)) gives back exactly the bytes of a sample that ends in LF. A CR would
    // stay on its line.
    std::vector<std::string> lines;
    std::istringstream in(bytes);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The end goes behind the last line too. A case that needs an unfinished last line therefore takes
// bytes off the result or adds the stump itself.
std::string joined(const std::vector<std::string>& lines, const std::string& end = "\n") {
    std::string bytes;
    for (const std::string& line : lines)
        bytes += line + end;
    return bytes;
}

// A header, long-name or stop line given new text gets the checks an encoder would write, so a
// test can reach the rules behind them.
void seal(std::string& line) {
    // The line must be exactly 69 characters, with the checks at 66 to 68. This one covers
    // characters 0 to 65: a CRC of 0x93E8 is 37,864, and 37,864 % 216 = 64 picks the code byte.
    line[66] = sevenPlusCodeByte(sevenPlusCrc(std::string_view(line).substr(0, 66)) % 216);
    // Runs from character 66 back to character 0, leaving out the two places filled below. It
    // takes in the check just written, so the order of the two steps matters.
    std::string backwards(line.rbegin() + 2, line.rend());
    // Fifteen bits are kept and stored as two digits to base 216, the low one first. 0x93E8
    // becomes 0x13E8 = 5,096 = 23 * 216 + 128, so 128 goes to place 67 and 23 to place 68. The
    // high digit reaches 151 at most, since 32,767 / 216 = 151.
    const unsigned check = sevenPlusCrc(backwards) & 0x7FFFu;
    line[67] = sevenPlusCodeByte(check % 216);
    line[68] = sevenPlusCodeByte(check / 216);
}

TEST(SevenPlusCrc, TheEncodersValues) {
    EXPECT_EQ(sevenPlusCrc(" go_7+. "), 0x93E8);
    EXPECT_EQ(sevenPlusCrc("123456789"), 0xBEEF);
    // No input gives 0, so the sum starts from zero and nothing is added at the end.
    EXPECT_EQ(sevenPlusCrc(""), 0);
}

TEST(SevenPlusPart, TheEncodersPartsPass) {
    struct Case {
        const char* file;
        int part, count;
        const char* name;
        std::uint64_t size;
        // What this part holds, and what a full part of the series holds. They differ only for
        // antenne.p03, the shorter last part.
        int lines, perPart;
    };
    // The figures agree with 62 file bytes a code line, rounded up: 20,000 bytes need 323 lines =
    // 108 + 108 + 107, 21,000 need 339 = 3 * 113, and 3,000 need 49.
    const Case cases[] = {
        {"antenne.p01", 1, 3, "ANTENNE.ZIP", 20000, 108, 108},
        {"antenne.p02", 2, 3, "ANTENNE.ZIP", 20000, 108, 108},
        {"antenne.p03", 3, 3, "ANTENNE.ZIP", 20000, 107, 108},
        {"funk.p01", 1, 3, "FUNK.ZIP", 21000, 113, 113},
        {"funk.p02", 2, 3, "FUNK.ZIP", 21000, 113, 113},
        {"funk.p03", 3, 3, "FUNK.ZIP", 21000, 113, 113},
        {"logo.7pl", 1, 1, "LOGO.GIF", 3000, 49, 49},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string bytes = sample(c.file);
        // Only the first 1,024 bytes are handed over: the start of a file must be enough to
        // recognise a part, without reading it whole.
        EXPECT_TRUE(looksLikeSevenPlus(std::string_view(bytes).substr(0, 1024)));
        const PartCheck check = checkSevenPlusPart(bytes);
        EXPECT_TRUE(check.isPart);
        EXPECT_TRUE(check.headerRead);
        EXPECT_EQ(check.fault, PartFault::none) << partFaultText(check);
        EXPECT_EQ(partFaultText(check), "");
        EXPECT_EQ(check.header.part, c.part);
        EXPECT_EQ(check.header.count, c.count);
        EXPECT_EQ(check.header.name, c.name);
        EXPECT_EQ(check.header.size, c.size);
        EXPECT_EQ(check.header.lines, c.lines);
        EXPECT_EQ(check.header.linesPerPart, c.perPart);
        EXPECT_TRUE(check.header.longName);
        // All samples carry the same timestamp, so in the series test it cannot be what tells
        // ANTENNE from FUNK.
        EXPECT_EQ(check.header.timestamp, "5E228A63");
    }
}

// antenne.p01: header (line 1), long name (2), code lines numbered 0-107 (3-110), stop (111).
// antenne.p02 and p03: header, code lines from line 2, stop (110 and 109). What the receiver's
// decoder reads whole passes; what it rebuilds itself is counted apart from the faults.
TEST(SevenPlusPart, DamagedCopiesAsTheDecoderReadsThem) {
    using Lines = std::vector<std::string>;
    struct Case {
        const char* what;
        const char* file;
        // Takes the lines by value, so each case damages a copy of its own and may edit it in
        // place. Index k in the lambdas is line k + 1 of the file: l[7] is reported as "Zeile 8".
        std::function<std::string(Lines)> damage;
        PartFault fault;
        std::uint64_t line; // of the fault, or else of the first line rebuilt
        long long count;    // of the fault, or else of the lines rebuilt
        const char* text;
    };
    const std::string partOne = sample("antenne.p01");
    // Changes the character whatever it was; writing a fixed 'A' would leave a line that already
    // has one there undamaged.
    const auto flip = [](char& c) { c = c == 'A' ? 'B' : 'A'; };
    const Case cases[] = {
        {"CR LF", "antenne.p01", [](Lines l) { return joined(l, "\r\n"); }, PartFault::none, 0, 0,
         ""},
        {"CR", "antenne.p02", [](Lines l) { return joined(l, "\r"); }, PartFault::none, 0, 0, ""},
        {"CR LF, one line LF", "antenne.p02",
         [](Lines l) {
             return joined(Lines(l.begin(), l.begin() + 9), "\r\n") + l[9] + "\n" +
                    joined(Lines(l.begin() + 10, l.end()), "\r\n");
         },
         PartFault::none, 0, 0, ""},
        {"no line end at the end", "antenne.p02",
         [](Lines l) {
             std::string bytes = joined(l);
             bytes.pop_back();
             return bytes;
         },
         PartFault::none, 0, 0, ""},
        {"mail lines and a send command before, text after", "logo.7pl",
         [](Lines l) {
             l.insert(l.begin(), {"R:270101/1200Z @:Q0BOX", "From: DL1AA", "", "sp all @ ww"});
             l.insert(l.end(), {"", "/ex", "73 de DL1AA", "/ex"});
             return joined(l) + "\x1A";
         },
         PartFault::none, 0, 0, ""},
        {"10 blanks after every line", "antenne.p01",
         [](Lines l) { return joined(l, std::string(10, ' ') + "\n"); }, PartFault::none, 0, 0, ""},
        {"a line twice", "antenne.p02",
         [](Lines l) {
             // The copy stands directly behind its original, so the line numbers never run
             // backwards. Inserting an element of the same vector is allowed: insert() must cope
             // with an argument from inside it.
             l.insert(l.begin() + 11, l[10]);
             return joined(l);
         },
         PartFault::none, 0, 0, ""},
        {"a line one byte longer", "antenne.p02",
         [](Lines l) {
             // The extra character is behind the line's end, so nothing in front of it moves and
             // no repair is expected. The "x" put inside a line further down shifts the rest and
             // does count as one.
             l[49] += "!";
             return joined(l);
         },
         PartFault::none, 0, 0, ""},
        {"a line check character changed", "funk.p03",
         [&](Lines l) {
             // Place 68 belongs to the line's own check, not to its data, and a code line damaged
             // only there counts neither as a fault nor as a repair.
             flip(l[99][68]);
             return joined(l);
         },
         PartFault::none, 0, 0, ""},
        {"no stop line", "antenne.p03",
         [](Lines l) {
             l.pop_back();
             return joined(l);
         },
         PartFault::none, 0, 0, ""},
        {"the stop line of part 1", "antenne.p02",
         [&partOne](Lines l) {
             // A stop line that names another part is no fault, just as a stop line that is not
             // there at all is none.
             l.back() = linesOf(partOne).back();
             return joined(l);
         },
         PartFault::none, 0, 0, ""},
        {"one character changed", "antenne.p01",
         [&](Lines l) {
             flip(l[7][20]);
             return joined(l);
         },
         PartFault::none, 8, 1, "Zeile 8: 1 Zeichen falsch, der Empf\x84nger korrigiert es"},
        {"a character missing, one too many, a blank", "antenne.p03",
         [](Lines l) {
             l[4].erase(10, 1);
             l[6].insert(3, "x");
             l[30][5] = ' ';
             return joined(l);
         },
         PartFault::none, 5, 3,
         "Zeile 5 und 2 weitere: je 1 Zeichen falsch, Empf\x84nger korrigiert"},
        {"the size edited in the header", "antenne.p01",
         [](Lines l) {
             // The last digit of the size: 20000 becomes 20001. The checks are left as they were,
             // which is what shows the edit and lets the header be put right.
             l[0][38] = '1';
             return joined(l);
         },
         PartFault::none, 1, 1, "Zeile 1: 1 Zeichen falsch, der Empf\x84nger korrigiert es"},
        {"one byte of the header's mark changed", "antenne.p02",
         [](Lines l) {
             l[0][62] = 'x';
             return joined(l);
         },
         PartFault::none, 1, 1, "Zeile 1: 1 Zeichen falsch, der Empf\x84nger korrigiert es"},
        {"a line check character of the header changed, one missing in another's", "antenne.p01",
         [&](Lines l) {
             flip(l[0][68]);
             // Damage to the check characters counts as a repair in the header but not in a code
             // line, so the expected count is 1 and not 2.
             l[2].erase(67, 1);
             return joined(l);
         },
         PartFault::none, 1, 1, "Zeile 1: 1 Zeichen falsch, der Empf\x84nger korrigiert es"},
        {"a character of the header missing", "antenne.p03",
         [](Lines l) {
             l[0].erase(30, 1);
             return joined(l);
         },
         PartFault::none, 1, 1, "Zeile 1: 1 Zeichen falsch, der Empf\x84nger korrigiert es"},
        {"two characters changed in a line", "antenne.p01",
         [&](Lines l) {
             // Two wrong characters in one line are more than the receiver corrects, so the repair
             // of the single flip above turns into a fault.
             flip(l[7][20]);
             flip(l[7][40]);
             return joined(l);
         },
         PartFault::damagedLine, 8, 1,
         "Zeile 8 besch\x84"
         "digt"},
        {"two lines run together", "antenne.p02",
         [](Lines l) {
             l[20] += "\x83" + l[21];
             l.erase(l.begin() + 21);
             return joined(l);
         },
         PartFault::damagedLine, 21, 1,
         "Zeile 21 besch\x84"
         "digt"},
        {"the last lines cut", "antenne.p02",
         [](Lines l) {
             l.resize(l.size() - 7);
             return joined(l);
         },
         PartFault::linesMissing, 104, 6, "6 Zeilen fehlen"},
        {"lines cut from the middle", "antenne.p02",
         [](Lines l) {
             l.erase(l.begin() + 19, l.begin() + 25);
             return joined(l);
         },
         PartFault::linesMissing, 20, 6, "6 Zeilen fehlen"},
        {"cut inside a line", "antenne.p01",
         [](Lines l) { return joined(Lines(l.begin(), l.begin() + 40)) + l[40].substr(0, 30); },
         PartFault::linesMissing, 41, 70, "70 Zeilen fehlen"},
        {"only the header", "antenne.p01", [](Lines l) { return l[0] + "\n"; },
         PartFault::linesMissing, 2, 108, "108 Zeilen fehlen"},
        {"two lines swapped", "antenne.p02",
         [](Lines l) {
             // The line that belongs at place 11 comes one place late. That is expected as one
             // missing line, not as two wrong ones.
             std::swap(l[10], l[11]);
             return joined(l);
         },
         PartFault::linesMissing, 11, 1, "1 Zeile fehlt"},
        {"a line damaged beyond repair, then the last ones cut", "antenne.p02",
         [&](Lines l) {
             flip(l[7][3]);
             flip(l[7][5]);
             l.resize(l.size() - 3);
             return joined(l);
         },
         PartFault::damagedLine, 8, 3,
         "Zeile 8 besch\x84"
         "digt, 3 Zeilen fehlen"},
        {"bit 7 stripped", "antenne.p02",
         [](Lines l) {
             // LF is 0x0A and has no bit 7, so the lines keep their ends and only the code bytes
             // from 0x80 up change.
             std::string bytes = joined(l);
             for (char& c : bytes)
                 c = static_cast<char>(c & 0x7F);
             return bytes;
         },
         PartFault::bitStripped, 1, 0, "Bit 7 fehlt (7-Bit-Weg)"},
        {"bit 7 stripped from CR line ends, which makes more of them", "logo.7pl",
         [](Lines l) {
             // Stripping turns a code byte 0x8D into CR and 0x8A into LF, so lines break apart in
             // their middle. The lost bit must still be named as the cause, not the damaged or
             // missing lines that follow from it.
             std::string bytes = joined(l, "\r");
             for (char& c : bytes)
                 c = static_cast<char>(c & 0x7F);
             return bytes;
         },
         PartFault::bitStripped, 1, 0, "Bit 7 fehlt (7-Bit-Weg)"},
        {"part 1's last code line before the stop line of part 3", "antenne.p03",
         [&partOne](Lines l) {
             l.insert(l.end() - 1, linesOf(partOne)[109]);
             return joined(l);
         },
         PartFault::linesExtra, 109, 1, "1 Zeile zu viel"},
        {"the header edited in two places", "antenne.p01",
         [](Lines l) {
             // The same size digit as in the repaired case, plus a letter of the name: two wrong
             // characters are beyond repair in the header as well.
             l[0][38] = '1';
             l[0][21] = 'X';
             return joined(l);
         },
         PartFault::header, 1, 0,
         "Zeile 1: Kopfzeile besch\x84"
         "digt"},
        {"a header sealed with a count that does not fit", "antenne.p01",
         [](Lines l) {
             // Makes "001 of 003" into "001 of 004", while size and lines per part still describe
             // 323 code lines at 108 a part, which fill three parts.
             l[0][17] = '4';
             // Without new checks this would be a single wrong character, which the receiver
             // corrects, and the test would never reach the comparison of the fields.
             seal(l[0]);
             return joined(l);
         },
         PartFault::headerFields, 1, 0, "Zeile 1: Kopfzeile, Angaben passen nicht zusammen"},
        {"the long-name line edited", "antenne.p01",
         [](Lines l) {
             // One wrong character is enough here: a long-name line gets no repair, unlike the
             // header and the code lines.
             l[1][3] = 'X';
             return joined(l);
         },
         PartFault::longName, 2, 0,
         "Zeile 2: langer Name besch\x84"
         "digt, der Empf\x84nger verliert ihn"},
        {"the long-name line damaged, but the name in it is the 8.3 name the decoder falls back on",
         "antenne.p01",
         [](Lines l) {
             l[1][30] = 'X';
             return joined(l);
         },
         PartFault::none, 0, 0, ""},
        {"11 blanks after part 1's header: the rest is read as the long name, which the 8.3 "
         "name stands in for",
         "antenne.p01",
         [](Lines l) {
             l[0] += std::string(11, ' ');
             return joined(l);
         },
         PartFault::none, 0, 0, ""},
        {"too large", "logo.7pl",
         [](Lines l) { return joined(l) + std::string(sevenPlusPartBytesMax, '\n'); },
         PartFault::tooLarge, 0, 0, "zu gro\xE1 f\x81r einen 7PLUS-Teil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PartCheck check = checkSevenPlusPart(c.damage(linesOf(sample(c.file))));
        EXPECT_TRUE(check.isPart);
        EXPECT_EQ(check.fault, c.fault) << partFaultText(check);
        // With no fault the line and count of the case stand for the repairs; with a fault they
        // stand for the fault, and the repairs are not compared.
        if (c.fault == PartFault::none) {
            EXPECT_EQ(check.repairedLine, c.line);
            EXPECT_EQ(check.repaired, c.count);
            EXPECT_EQ(partRepairText(check), c.text);
        } else {
            EXPECT_EQ(check.line, c.line);
            EXPECT_EQ(check.count, c.count);
            EXPECT_EQ(partFaultText(check), c.text);
        }
    }
}

TEST(SevenPlusPart, TheHeaderWhereverTheDecoderFindsIt) {
    const std::string header = linesOf(sample("logo.7pl"))[0] + "\n";
    // 540 bytes of mail before the header, less than the 1,024 that TheEncodersPartsPass hands to
    // looksLikeSevenPlus().
    std::string mail;
    for (int i = 0; i < 50; ++i)
        mail += "X-Zeile " + std::to_string(i) + "\n";
    // The three near misses lack one thing each: the blank before "go_7+.", its full stop, and its
    // place at the start of a line.
    const std::pair<std::string, bool> cases[] = {
        {header, true},
        {"\n \t\r\n\n" + header, true},
        {"sp all @ ww\nlogo\n" + header, true},
        {mail + header, true},
        {"go_7+. 001 of 001\n", false},
        {" go_7+, 001 of 001\n", false},
        {"text  go_7+. 001 of 001\n", false},
        {"", false},
    };
    for (const auto& [bytes, part] : cases) {
        SCOPED_TRACE(bytes);
        // The quick look and the full check must give the same answer, or a file would be taken
        // for a part by one and refused by the other. A header alone is already a part, if one
        // without its code lines.
        EXPECT_EQ(looksLikeSevenPlus(bytes), part);
        const PartCheck check = checkSevenPlusPart(bytes);
        EXPECT_EQ(check.isPart, part);
        if (!part) {
            EXPECT_EQ(partFaultText(check), "kein 7PLUS-Kopf gefunden");
        }
    }
}

TEST(SevenPlusPart, PartNumberFromTheFileName) {
    // The two digits after the P are hexadecimal in either case: P10 is 16 and pFf is 255. A 7PL
    // file is part 1 of 1. The result 0 means no part number: P00, a single digit, a G, or P01
    // without a dot before it.
    const std::pair<const char*, int> cases[] = {
        {"ANTENNE.P01", 1}, {"antenne.p0a", 10},     {"X.P10", 16}, {"A.pFf", 255},
        {"LOGO.7PL", 1},    {"logo.7pl", 1},         {"A.P00", 0},  {"A.P1", 0},
        {"A.TXT", 0},       {"C:\\UP\\PROG.P02", 2}, {"P01", 0},    {"A.P0G", 0},
    };
    for (const auto& [name, part] : cases)
        EXPECT_EQ(sevenPlusPartFromName(name), part) << name;
}

TEST(SevenPlusSeries, WholeOnlyWithEveryPartOfOneEncodingOnce) {
    const auto checked = [](const char* file) { return checkSevenPlusPart(sample(file)); };
    const PartCheck a1 = checked("antenne.p01"), a2 = checked("antenne.p02"),
                    a3 = checked("antenne.p03"), f1 = checked("funk.p01"), f2 = checked("funk.p02"),
                    logo = checked("logo.7pl");
    std::vector<std::string> restamped = linesOf(sample("antenne.p03"));
    // The last line is the stop line, and only its final digit changes, 63 to 64. Eight characters
    // replace eight, so the checks stay at the places seal() writes to.
    restamped.back().replace(28, 8, "5E228A64");
    seal(restamped.back());
    const PartCheck a3Restamped = checkSevenPlusPart(joined(restamped));
    ASSERT_EQ(a3Restamped.fault, PartFault::none);
    // Guards the case below: had the new timestamp not been read, the series would hold three
    // equal timestamps and pass without testing anything.
    ASSERT_NE(a3Restamped.header.timestamp, a3.header.timestamp);
    // Stands for a part with an unreadable header, but header.part is still the 2 copied from a2.
    // As number 4 of a series it must be reported as beyond the count, not as a wrong number,
    // which shows that the leftover fields are not used.
    PartCheck cut = a2;
    cut.headerRead = false;
    cut.fault = PartFault::header;

    using Series = std::vector<std::pair<int, PartCheck>>;
    struct Case {
        const char* what;
        // Each part with the number its file name gives; the number in its header is in the
        // PartCheck, and wrongNumber is the two disagreeing.
        Series series;
        SeriesFault::Kind kind;
        int part;
        // The place in the series vector, not the part number. A duplicate is named at its second
        // copy. For a missing part it is the size of the vector: with parts 2 and 3 there, part 1
        // is missing at index 2.
        std::size_t index;
        const char* text;
    };
    // Some series break more than one rule, and the expected kind fixes which is told. In the
    // wrongNumber case the header of part 3 also comes twice and no header says 2, yet neither
    // duplicate nor missing is reported.
    const Case cases[] = {
        {"whole", {{1, a1}, {2, a2}, {3, a3}}, SeriesFault::none, 0, 0, ""},
        {"whole in another order", {{2, a2}, {3, a3}, {1, a1}}, SeriesFault::none, 0, 0, ""},
        {"one part alone", {{1, logo}}, SeriesFault::none, 0, 0, ""},
        {"a part of the other series",
         {{1, a1}, {2, f2}, {3, a3}},
         SeriesFault::otherEncoding,
         2,
         1,
         "Teil 2 geh\x94rt zu FUNK.ZIP, 3 Teile, nicht zu ANTENNE.ZIP"},
        {"part 1 of the other series: the part that disagrees with the most",
         {{1, f1}, {2, a2}, {3, a3}},
         SeriesFault::otherEncoding,
         1,
         0,
         "Teil 1 geh\x94rt zu FUNK.ZIP, 3 Teile, nicht zu ANTENNE.ZIP"},
        {"the same file encoded again: another timestamp decodes alike",
         {{1, a1}, {2, a2}, {3, a3Restamped}},
         SeriesFault::none,
         0,
         0,
         ""},
        {"part 3 missing", {{1, a1}, {2, a2}}, SeriesFault::missing, 3, 2, "Teil 3 fehlt"},
        {"part 1 missing", {{2, a2}, {3, a3}}, SeriesFault::missing, 1, 2, "Teil 1 fehlt"},
        {"part 2 twice",
         {{1, a1}, {2, a2}, {2, a2}, {3, a3}},
         SeriesFault::duplicate,
         2,
         2,
         "Teil 2 doppelt"},
        {"part 3 in the file of part 2",
         {{1, a1}, {2, a3}, {3, a3}},
         SeriesFault::wrongNumber,
         2,
         1,
         "Teil 2 laut Name, Teil 3 laut Kopfzeile"},
        {"an unreadable part counts by its name",
         {{1, a1}, {2, cut}, {3, a3}},
         SeriesFault::none,
         0,
         0,
         ""},
        {"an unreadable part beyond the count",
         {{1, a1}, {2, a2}, {3, a3}, {4, cut}},
         SeriesFault::beyondCount,
         4,
         3,
         "Teil 4 zu viel (3 Teile)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SeriesFault fault = checkSevenPlusSeries(c.series);
        EXPECT_EQ(fault.kind, c.kind);
        EXPECT_EQ(fault.part, c.part);
        EXPECT_EQ(fault.index, c.index);
        // A whole series has kind none, part 0, index 0 and an empty text, so the same four
        // comparisons serve every case.
        EXPECT_EQ(seriesFaultText(fault), c.text);
    }
}

} // namespace
