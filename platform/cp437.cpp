// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cp437.h"

#include <string_view>

#include <array>
#include <cstdint>

namespace velmor::platform {

namespace {

// Glyphs of bytes 0-31 (0 shows as a blank) and 128-255; 32-127 are filled in below.
constexpr std::array<char32_t, 32> lowGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// Indexed by byte minus 128, and the hex number behind each row is its first byte: 0x84 is index
// 4, U+00E4.
constexpr std::array<char32_t, 128> highGlyphs = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0, // F8
};

// Three ranges and one single byte fill all 256 entries. It is constexpr so that the reverse table
// can be built from it during compilation.
constexpr std::array<char32_t, 256> makeGlyphTable() {
    std::array<char32_t, 256> table{};
    for (int b = 0; b < 32; ++b)
        table[b] = lowGlyphs[b];
    for (int b = 32; b < 127; ++b)
        table[b] = static_cast<char32_t>(b);
    // Byte 127 has a glyph of its own, not the control character DEL, which is why the ASCII loop
    // stops at 126.
    table[127] = 0x2302;
    for (int b = 128; b < 256; ++b)
        table[b] = highGlyphs[b - 128];
    return table;
}

constexpr std::array<char32_t, 256> glyphTable = makeGlyphTable();

// Every glyph lies below U+2670, so one direct index answers each lookup: every typed
// character and every listed file name goes through here. 0 means "no byte"; byte 0 is never
// the answer because its blank belongs to byte 32.
constexpr char32_t glyphLimit = 0x2670;

// Inverts glyphTable, so a changed glyph is followed in both directions. A glyph at or above
// glyphLimit would index past the array, which constant evaluation rejects, so the build fails
// instead of the lookup.
constexpr std::array<std::uint8_t, glyphLimit> makeByteTable() {
    std::array<std::uint8_t, glyphLimit> table{};
    // Ending at 1 keeps byte 0 from claiming U+0020. Counting down means the lowest byte would win
    // if two ever shared a glyph.
    for (int b = 255; b >= 1; --b)
        table[glyphTable[b]] = static_cast<std::uint8_t>(b);
    return table;
}

constexpr std::array<std::uint8_t, glyphLimit> byteTable = makeByteTable();

// Length of the valid UTF-8 sequence at `i` and its character, or 0 when there is none.
std::size_t decodeUtf8(const std::string& s, std::size_t i, char32_t& ch) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and miss
    // every range below.
    auto byteAt = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    // The caller must pass an index inside the string, as the lead byte is read before any length
    // test.
    unsigned char lead = byteAt(i);
    std::size_t length;
    char32_t min;
    if (lead < 0x80) {
        ch = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        min = 0x80;
        ch = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The smallest character that needs three bytes. E0 9F BF decodes to U+07FF, which is
        // below it, and is refused as overlong.
        min = 0x800;
        ch = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        min = 0x10000;
        ch = lead & 0x07;
    } else {
        // Continuation bytes, C0 and C1 (which could only start overlong forms) and F5 to FF
        // cannot begin a character.
        return 0;
    }
    if (s.size() - i < length) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        unsigned char c = byteAt(i + k);
        if ((c & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: C3 A4 starts with 3, and 3 << 6 | 0x24 is 0xE4.
        ch = (ch << 6) | (c & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    if (ch < min || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return 0;
    return length;
}

// Letters fall back to themselves where the locale cannot show the glyph.
constexpr const char* asciiRows[16] = {
    " oo*****#o#*****", "><|!PS_|^v><L-^v",  " !\"#$%&'()*+,-./", "0123456789:;<=>?",
    "@ABCDEFGHIJKLMNO", "PQRSTUVWXYZ[\\]^_", "`abcdefghijklmno",  "pqrstuvwxyz{|}~^",
    "CueaaaaceeeiiiAA", "EaAooouuyOUcLYPf",  "aiounNao?--%%!<>",  "###|++++++|+++++",
    "++++-++++++++-++", "+++++++++++#####",  "asGpSsutFOOd8fen",  "=+><()/~o..vn2# ",
};

} // namespace

char32_t glyphForByte(unsigned char byte) {
    return glyphTable[byte];
}

int byteForGlyph(char32_t ch) {
    // Must precede the table access, since callers pass characters from the whole Unicode range.
    if (ch >= glyphLimit) return -1;
    std::uint8_t b = byteTable[ch];
    // Control characters and DEL end here as well: U+0007 is nobody's glyph, although byte 7 has
    // one.
    return b == 0 ? -1 : b;
}

std::string cp437ToUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        // Control bytes are copied as they are, not turned into their screen glyphs, so byte 1
        // stays byte 1.
        if (b < 0x80)
            out += c;
        else
            appendUtf8(out, glyphTable[b]);
    }
    return out;
}

bool utf8ToCp437(const std::string& utf8, std::string& out) {
    // `out` must not be the same string as `utf8`, or the input would be emptied before it is
    // read.
    out.clear();
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t ch;
        std::size_t length = decodeUtf8(utf8, i, ch);
        if (length == 0) return false;
        if (length == 1) {
            out += utf8[i];
        } else {
            // Only bytes 128-255 travel as UTF-8 (see cp437ToUtf8); "☺" in a Linux name is not
            // byte 1, or the name could not be found again.
            int b = byteForGlyph(ch);
            // One test covers two cases: -1 for a character without a byte, and glyphs of low
            // bytes such as U+2302, which gives 127.
            if (b < 0x80) return false;
            out += static_cast<char>(b);
        }
        i += length;
    }
    return true;
}

void appendUtf8(std::string& out, char32_t ch) {
    // Surrogates and values past U+10FFFF have no UTF-8 form; U+FFFD takes their place, so what is
    // appended is always valid.
    if (ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) ch = 0xFFFD;
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        // Four, six and six bits: U+2592 becomes E2 96 92.
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (ch >> 18));
        out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

std::string printableText(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            // Line ends and tabs count as controls here, so a text of several lines comes out as
            // one.
            out += byte < 32 || byte == 127 ? '?' : static_cast<char>(byte);
            ++i;
            continue;
        }
        // The lead byte alone sets the length; 0 marks bytes that cannot start a sequence. F5 and
        // above still get 4 and are turned away by the next test.
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
        bool whole = length != 0 && byte < 0xF5 && i + length <= text.size();
        for (std::size_t k = 1; whole && k < length; ++k)
            whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        // Overlong and surrogate forms the decoder of a terminal might still act on.
        if (whole && length == 3) {
            // The loop above proves only the continuation bits. After E0 a second byte below A0 is
            // overlong, and after ED one from A0 up is a surrogate: ED A0 80 would be U+D800.
            const auto second = static_cast<unsigned char>(text[i + 1]);
            whole = !(byte == 0xE0 && second < 0xA0) && !(byte == 0xED && second >= 0xA0);
        }
        if (whole && length == 4) {
            // F0 80 to F0 8F start overlong forms, while F4 90 would already be U+110000, past the
            // last character.
            const auto second = static_cast<unsigned char>(text[i + 1]);
            whole = !(byte == 0xF0 && second < 0x90) && !(byte == 0xF4 && second >= 0x90);
        }
        // U+0080 to U+009F are valid UTF-8 but controls; a terminal may take U+009B as the start
        // of an escape sequence.
        const bool c1 = whole && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (!whole || c1) {
            out += '?';
            // A C1 control is skipped whole and leaves one "?". After a broken sequence only its
            // lead is skipped, so the text behind it survives: E2 followed by "A" gives "?A".
            i += whole ? length : 1;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

char asciiForByte(unsigned char byte) {
    // The high half of the byte picks the row, the low half the column: 0x84 is row 8, column 4,
    // an "a". Every row must keep exactly 16 characters, as nothing checks the column.
    return asciiRows[byte / 16][byte % 16];
}

std::string asciiLookalikes(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // The shift leaves the lead's payload bits: masks 0x1F, 0x0F and 0x07 for lengths 2, 3 and
        // 4.
        char32_t ch = length == 1 ? 0 : lead & (0x7F >> length);
        bool whole = length > 1 && lead < 0xF8 && i + length <= utf8.size();
        for (std::size_t k = 1; whole && k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            whole = (next & 0xC0) == 0x80;
            ch = (ch << 6) | (next & 0x3F);
        }
        // A complete character that code page 437 lacks gives -1 just like a broken one; U+20AC
        // becomes a single "?" for its three bytes.
        const int byte = whole ? byteForGlyph(ch) : -1;
        out += byte < 0 ? '?' : asciiForByte(static_cast<unsigned char>(byte));
        i += whole ? length : 1;
    }
    return out;
}

} // namespace velmor::platform
