// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/cp437.h"

using namespace velmor::platform;

namespace {

// The glyphs as a DOS screen shows them, sixteen bytes to a row; byte 0 and byte 255 look blank.
const char* const screenRows[16] = {
    " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼", "►◄↕‼¶§▬↨↑↓→←∟↔▲▼",  " !\"#$%&'()*+,-./", "0123456789:;<=>?",
    "@ABCDEFGHIJKLMNO", "PQRSTUVWXYZ[\\]^_", "`abcdefghijklmno",  "pqrstuvwxyz{|}~⌂",
    "ÇüéâäàåçêëèïîìÄÅ", "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ",  "áíóúñÑªº¿⌐¬½¼¡«»",  "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧", "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",  "αßΓπΣσµτΦΘΩδ∞φε∩",  "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0",
};

// A plain decoder, independent of the one under test.
std::vector<char32_t> codePoints(const std::string& s) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        char32_t ch = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k)
            ch = (ch << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(ch);
        i += 1 + extra;
    }
    return out;
}

TEST(Cp437, EveryByteShowsItsDosGlyph) {
    for (int row = 0; row < 16; ++row) {
        std::vector<char32_t> glyphs = codePoints(screenRows[row]);
        ASSERT_EQ(glyphs.size(), 16u) << "row " << row;
        for (int col = 0; col < 16; ++col) {
            int byte = row * 16 + col;
            EXPECT_EQ(glyphForByte(static_cast<unsigned char>(byte)), glyphs[col])
                << "byte " << byte;
        }
    }
}

TEST(Cp437, GlyphLookupInvertsTheTable) {
    for (int byte = 1; byte < 256; ++byte)
        EXPECT_EQ(byteForGlyph(glyphForByte(static_cast<unsigned char>(byte))), byte)
            << "byte " << byte;
    EXPECT_EQ(byteForGlyph(U' '), 32); // the blank of byte 0 types as a blank
    for (char32_t missing : {U'\0', U'\x01', U'\x1B', U'\x7F', U'\x80', U'€', U'ý',
                             char32_t{0x2670}, char32_t{0x10FFFF}, char32_t{0xFFFFFFFF}})
        EXPECT_EQ(byteForGlyph(missing), -1)
            << "U+" << std::hex << static_cast<std::uint32_t>(missing);
}

TEST(Cp437, LinuxNamesRoundTripAllBytes) {
    std::string all;
    for (int byte = 0; byte < 256; ++byte)
        all += static_cast<char>(byte);
    std::string utf8 = cp437ToUtf8(all);
    EXPECT_EQ(utf8.substr(0, 128), all.substr(0, 128)); // ASCII and controls stay as they are
    EXPECT_EQ(utf8.substr(128, 4), "Çü");
    std::string back;
    ASSERT_TRUE(utf8ToCp437(utf8, back));
    EXPECT_EQ(back, all);
}

TEST(Cp437, NamesThatAreNoCp437TextAreRefused) {
    const char* const refused[] = {
        "\x81",             // a lone continuation byte
        "a\xC3",            // cut short
        "\xC0\x80",         // overlong NUL
        "\xE0\x80\xA0",     // overlong
        "\xED\xA0\x80",     // surrogate
        "\xF4\x90\x80\x80", // past U+10FFFF
        "\xFF",             // never in UTF-8
        "price €",          // a character code page 437 lacks
        "☺.TXT",            // byte 1's glyph: cp437ToUtf8 never makes it, so no byte maps to it
    };
    for (const char* name : refused) {
        std::string out;
        EXPECT_FALSE(utf8ToCp437(name, out)) << name;
    }
}

TEST(Cp437, AppendUtf8EncodesEveryLength) {
    std::string out;
    for (char32_t ch : {U'A', U'ß', U'⌂', U'😀', char32_t{0xD800}, char32_t{0x110000}})
        appendUtf8(out, ch);
    EXPECT_EQ(out, "Aß⌂😀\uFFFD\uFFFD");
}

} // namespace
