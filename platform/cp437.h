// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Code page 437: the bytes of every Velmor text, and the glyphs the screen shows for them.
#include <string>
#include <string_view>

namespace velmor::platform {

// The Unicode character shown for a byte: 0 blank, 1 ☺ ... 0x18 ↑, 0x1B ←, 0x7F ⌂,
// 0x80-0xFF as code page 437, 0xFF no-break space.
char32_t glyphForByte(unsigned char byte);

// The byte whose glyph is `ch`, or -1 when code page 437 has no such glyph. ASCII 32-126 map to
// themselves; U+00A0 gives 0xFF.
int byteForGlyph(char32_t ch);

// Names on Linux: bytes 128-255 become their UTF-8 characters, bytes below 128 stay as they are.
std::string cp437ToUtf8(const std::string& text);

// Back from a Linux name. Returns false when the name is not valid UTF-8 or holds a character that
// code page 437 lacks; `out` is then unspecified.
bool utf8ToCp437(const std::string& utf8, std::string& out);

// A printable ASCII character that looks like the code page 437 glyph of `byte` (box lines as
// + - |, umlauts as their letters), for locales that cannot show the glyph itself.
char asciiForByte(unsigned char byte);

// A UTF-8 text for a terminal whose character set is not UTF-8: every glyph of code page 437 as
// asciiForByte's look-alike, ASCII as it is, any other character and every byte that is no UTF-8
// as "?". Line ends stay.
std::string asciiLookalikes(std::string_view utf8);

// Append the UTF-8 form of one Unicode character.
void appendUtf8(std::string& out, char32_t ch);

// A Linux text (a path, a message) made safe for a terminal: valid UTF-8 stays, every control
// (C0, DEL, C1), overlong or surrogate form and byte that is no UTF-8 at all becomes "?".
std::string printableText(std::string_view text);

} // namespace velmor::platform
