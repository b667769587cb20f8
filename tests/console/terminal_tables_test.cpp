// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal's key, colour and glyph tables, without a terminal.
#include <algorithm>
#include <gtest/gtest.h>
#include <set>

#include "console/terminal_tables.h"
#include "platform/cp437.h"

using namespace velmor::platform;
using namespace velmor::console;

namespace {

// Characters as get_wch delivers them, one RawInput each.
std::vector<RawInput> characters(std::u32string_view text) {
    std::vector<RawInput> batch;
    // The view made from a literal ends at its first NUL, so a NUL key can't be written this way;
    // the "NUL is Ctrl+2" case builds its RawInput by hand.
    for (char32_t ch : text)
        batch.push_back(RawInput{false, static_cast<int>(ch)});
    return batch;
}

// The true flag marks the value as a curses key code, to be looked up in the KeyCodeMap. The same
// number with false is a character.
RawInput code(int value) {
    return RawInput{true, value};
}

// Returns a pointer into the table, so that table must outlive the call. The first match wins;
// CommonSequencesCarryPcScanCodes checks that no sequence is listed twice, so there is no second
// one to miss.
const Key* sequenceKey(const std::string& bytes) {
    for (const SequenceKey& entry : commonKeySequences())
        if (entry.bytes == bytes) return &entry.key;
    return nullptr;
}

// A null result is an answer too: ApplicationKeypadTypesItsCharacters relies on it to prove that
// the keypad corners have no entry.
const Key* capabilityKey(const std::string& name) {
    for (const CapabilityKey& entry : capabilityKeys())
        if (entry.capability == name) return &entry.key;
    return nullptr;
}

} // namespace

TEST(TerminalKeyDecoding, BatchesBecomePcKeys) {
    // 999 is left out on purpose of the cases below: a code the map lacks must still come out as
    // unknownKey and not vanish.
    const KeyCodeMap codes = {{600, extendedKey(scan::ctrlLeft)}, {260, extendedKey(scan::left)}};
    struct Case {
        const char* what;
        std::vector<RawInput> batch;
        std::vector<Key> keys;
        int dropped;
    };
    const Key a{'a', 0};
    // Literals such as "\x1b" "a" are split because a hex escape swallows all hex digits after it:
    // "\x1ba" would be the single character 0x1BA. Trailing characters show where decoding
    // resumes: Esc [1;5D followed by a gives scan code 115 and then the letter. If the final
    // letter never comes, as in Esc [1;5, only Esc [ is taken as a chord and 1, ; and 5 are typed.
    // The smiley counts as dropped although code page 437 draws one at byte 1.
    const std::vector<Case> cases = {
        {"Esc alone", characters(U"\x1b"), {keyEsc}, 0},
        {"Alt+a",
         characters(U"\x1b"
                    "a"),
         {extendedKey(30)},
         0},
        {"Alt+Z", characters(U"\x1bZ"), {extendedKey(44)}, 0},
        {"Alt+5, Alt+0",
         characters(U"\x1b"
                    "5\x1b"
                    "0"),
         {extendedKey(124), extendedKey(129)},
         0},
        {"a code", {code(600)}, {extendedKey(scan::ctrlLeft)}, 0},
        {"a code without meaning", {code(999)}, {unknownKey}, 0},
        {"xterm Ctrl+Left curses missed", characters(U"\x1b[1;5Da"), {extendedKey(115), a}, 0},
        {"rxvt Ctrl+Left", characters(U"\x1bOd"), {extendedKey(115)}, 0},
        {"rxvt Ctrl+End", characters(U"\x1b[8^"), {extendedKey(117)}, 0},
        {"Linux F2", characters(U"\x1b[[B"), {extendedKey(60)}, 0},
        {"unknown CSI is one key", characters(U"\x1b[99;9Xa"), {unknownKey, a}, 0},
        {"rxvt Shift+Home", characters(U"\x1b[7$"), {unknownKey}, 0},
        {"unfinished CSI: Alt+[, then typed",
         characters(U"\x1b[1;5"),
         {unknownKey, Key{'1', 0}, Key{';', 0}, Key{'5', 0}},
         0},
        {"umlaut, box corner, no-break space, house",
         characters(U"\u00e4\u2554\u00a0\u2302"),
         {Key{0x84, 0}, Key{0xC9, 0}, Key{0xFF, 0}, Key{127, 0}},
         0},
        {"euro sign and smiley are dropped", characters(U"\u20ac\u263ab"), {Key{'b', 0}}, 2},
        {"controls",
         characters(U"\r\n\x7f\x08\t\x03\x14\x1a\x1c"),
         {keyEnter, keyEnter, keyBackspace, keyBackspace, keyTab, keyCtrlC, keyCtrlT, Key{26, 44},
          Key{28, 43}},
         0},
        {"NUL is Ctrl+2", {RawInput{false, 0}}, {extendedKey(3)}, 0},
    };
    for (const Case& c : cases) {
        // Starts at a value no case expects, so decodeInput has to set the count itself; merely
        // adding to it would give -1 or 1 instead of 0 or 2.
        int dropped = -1;
        const std::vector<Key> keys = decodeInput(c.batch, codes, dropped);
        EXPECT_EQ(keys, c.keys) << c.what;
        EXPECT_EQ(dropped, c.dropped) << c.what;
    }
}

// A terminal sends Alt+key as Esc and the key at once; whatever the key, that is one chord
// that line input ignores, never Esc followed by the key (which would erase the field first).
TEST(TerminalKeyDecoding, EscWithAnythingAfterItAtOnceIsOneAltChord) {
    // Here 999 is in the map with unknownKey as its meaning, unlike in the test above where it is
    // absent. Backspace and Enter are mapped so that the cases can show Alt overriding a key that
    // has a meaning of its own.
    const KeyCodeMap codes = {
        {260, extendedKey(scan::left)}, {263, keyBackspace}, {343, keyEnter}, {999, unknownKey}};
    struct Case {
        const char* what;
        std::vector<RawInput> batch;
        std::vector<Key> keys;
    };
    const Key x{'x', 0};
    // Esc joins with the whole key behind it, not just the next character: Esc Esc [D is Esc plus
    // Left and gives 155, the same as xterm's own Esc [1;3D. Chords without a PC code become one
    // unknownKey each, hence ten of them for the ten punctuation pairs. The x after some chords
    // proves that nothing of the sequence leaks into the input. Only an Esc with nothing behind it
    // in the batch is keyEsc.
    const std::vector<Case> cases = {
        {"Alt+Enter", characters(U"\x1b\r"), {unknownKey}},
        {"Alt+Enter as LF", characters(U"\x1b\n"), {unknownKey}},
        {"Alt+Backspace", characters(U"\x1b\x7f"), {unknownKey}},
        {"Alt+Ctrl+H", characters(U"\x1b\x08"), {unknownKey}},
        {"Alt+Backspace as curses' key", {RawInput{false, 27}, code(263)}, {unknownKey}},
        {"Alt+keypad Enter as curses' key", {RawInput{false, 27}, code(343)}, {unknownKey}},
        {"Alt+-, Alt+=", characters(U"\x1b-\x1b="), {extendedKey(130), extendedKey(131)}},
        {"Alt+Tab", characters(U"\x1b\t"), {unknownKey}},
        {"Alt+Esc", characters(U"\x1b\x1b"), {unknownKey}},
        {"Alt+blank", characters(U"\x1b "), {unknownKey}},
        {"Alt with punctuation", characters(U"\x1b.\x1b,\x1b/\x1b;\x1b'\x1b]\x1b\\\x1b`\x1b!\x1b~"),
         std::vector<Key>(10, unknownKey)},
        {"Alt+[ alone", characters(U"\x1b["), {unknownKey}},
        {"Alt+Ctrl+A", characters(U"\x1b\x01"), {unknownKey}},
        {"Alt+umlaut", characters(U"\x1b\u00e4x"), {unknownKey, x}},
        {"Alt+Left as curses' key", {RawInput{false, 27}, code(260)}, {extendedKey(155)}},
        {"Alt+Left as Esc and xterm's Left", characters(U"\x1b\x1b[D"), {extendedKey(155)}},
        {"Alt+F1 as Esc and rxvt's F1", characters(U"\x1b\x1b[11~"), {extendedKey(104)}},
        {"Alt+Shift+Tab", characters(U"\x1b\x1b[Zx"), {unknownKey, x}},
        {"Alt with an unknown sequence", characters(U"\x1b\x1b[99~x"), {unknownKey, x}},
        {"Alt with a code without meaning", {RawInput{false, 27}, code(999)}, {unknownKey}},
        {"Esc at the end of the batch", characters(U"x\x1b"), {x, keyEsc}},
        {"xterm's own Alt+Left", characters(U"\x1b[1;3D"), {extendedKey(155)}},
    };
    for (const Case& c : cases) {
        int dropped = -1;
        EXPECT_EQ(decodeInput(c.batch, codes, dropped), c.keys) << c.what;
        // An ignored chord is still delivered as unknownKey, so it must not count as a dropped
        // character.
        EXPECT_EQ(dropped, 0) << c.what;
    }
}

// In application keypad mode the keypad sends SS3 and a letter; its keys type their characters.
TEST(TerminalKeyDecoding, ApplicationKeypadTypesItsCharacters) {
    // The two strings run in step, 18 letters for 18 characters: p types 0, y types 9, M is Enter
    // and l the comma. A change to one needs the same change at the same index in the other, since
    // expected[i] is used for keypad[i] below.
    const std::u32string_view keypad = U"pqrstuvwxyMkmjonXl";
    const std::string typed = "0123456789\r+-*/.=,";
    // All sequences go into one batch back to back, so each must end exactly at its letter; one
    // character too many or too few would shift the keys after it.
    std::vector<RawInput> batch;
    for (char32_t final : keypad) {
        const std::vector<RawInput> sequence = characters(std::u32string(U"\x1bO") + final);
        batch.insert(batch.end(), sequence.begin(), sequence.end());
    }
    std::vector<Key> expected;
    for (char ch : typed)
        expected.push_back(ch == '\r' ? keyEnter : Key{static_cast<unsigned char>(ch), 0});
    int dropped = -1;
    // The empty map makes the decoder work from the characters alone, without help from curses
    // codes.
    EXPECT_EQ(decodeInput(batch, {}, dropped), expected);
    EXPECT_EQ(dropped, 0);
    // The same sequences through curses' table: each has its own entry, so the terminal defines
    // it where terminfo lacks it (tmux, screen) or gives it this meaning where terminfo has it
    // as a keypad corner (xterm's ka1 is \EOw, the 7).
    for (std::size_t i = 0; i < keypad.size(); ++i) {
        const std::string bytes = std::string("\x1bO") + static_cast<char>(keypad[i]);
        const Key* key = sequenceKey(bytes);
        // substr(1) leaves the Esc out of the message, which would otherwise start a control
        // sequence on the terminal showing the failure.
        ASSERT_NE(key, nullptr) << bytes.substr(1);
        EXPECT_EQ(*key, expected[i]) << bytes.substr(1);
    }
    for (const char* corner : {"ka1", "ka3", "kb2", "kc1", "kc3"})
        EXPECT_EQ(capabilityKey(corner), nullptr) << corner << " would outrank the digit";
    // Without NumLock the keypad's 5 is the centre key.
    for (const char* centre : {"\x1b[G", "\x1b[E", "\x1bOE"}) {
        const Key* key = sequenceKey(centre);
        ASSERT_NE(key, nullptr) << centre + 1;
        EXPECT_EQ(*key, extendedKey(scan::keypadCentre)) << centre + 1;
    }
}

TEST(TerminalKeyDecoding, CommonSequencesCarryPcScanCodes) {
    // In xterm's form the number after the semicolon is the modifier: 2 Shift, 3 Alt, 5 Ctrl. F1
    // thus gives 84, 104 and 94, while Shift+Left stays the plain 75. Different spellings of one
    // key must agree: Esc [1;5C and rxvt's Esc Oc are both 116, Esc [6;5~ and Esc [6^ both 118.
    const std::pair<std::string, unsigned char> cases[] = {
        {"\x1b[1;5D", 115}, {"\x1b[1;5C", 116},  {"\x1b[1;5F", 117},  {"\x1b[6;5~", 118},
        {"\x1b[1;5H", 119}, {"\x1b[1;3A", 152},  {"\x1b[5;5~", 132},  {"\x1b[1;2D", 75},
        {"\x1b[1;2P", 84},  {"\x1b[1;5P", 94},   {"\x1b[1;3P", 104},  {"\x1b[15;5~", 98},
        {"\x1b[21;2~", 93}, {"\x1b[23;2~", 135}, {"\x1b[24;3~", 140}, {"\x1b[24~", 134},
        {"\x1bOH", 71},     {"\x1b[F", 79},      {"\x1b[4~", 79},     {"\x1b[[E", 63},
        {"\x1bOc", 116},    {"\x1b[6^", 118},    {"\x1b[Z", 15},
    };
    for (const auto& [bytes, scanCode] : cases) {
        const Key* key = sequenceKey(bytes);
        ASSERT_NE(key, nullptr) << bytes.substr(1);
        EXPECT_EQ(*key, extendedKey(scanCode)) << bytes.substr(1);
    }
    // insert() reports false for a sequence already seen. A second entry with another key would
    // stay hidden from the checks above, because sequenceKey stops at the first.
    std::set<std::string> seen;
    for (const SequenceKey& entry : commonKeySequences())
        EXPECT_TRUE(seen.insert(entry.bytes).second) << "twice: " << entry.bytes.substr(1);
}

TEST(TerminalKeyDecoding, TerminfoCapabilitiesCarryPcScanCodes) {
    // Function keys count on in blocks of twelve: kf13 is Shift+F1 (84), kf25 Ctrl+F1 (94), kf49
    // Alt+F1 (104). The PC codes for F11 and F12 lie outside the run of F1 to F10, so kf10 is 68
    // but kf11 is 133. The suffix 5 means Ctrl, as in the sequences.
    const std::pair<const char*, Key> cases[] = {
        {"kcub1", extendedKey(75)},  {"kLFT5", extendedKey(115)}, {"kRIT5", extendedKey(116)},
        {"kEND5", extendedKey(117)}, {"kNXT5", extendedKey(118)}, {"kHOM5", extendedKey(119)},
        {"kLFT", extendedKey(75)},   {"kf10", extendedKey(68)},   {"kf11", extendedKey(133)},
        {"kf12", extendedKey(134)},  {"kf13", extendedKey(84)},   {"kf24", extendedKey(136)},
        {"kf25", extendedKey(94)},   {"kf49", extendedKey(104)},  {"kf60", extendedKey(140)},
        {"kel", extendedKey(117)},   {"kfnd", extendedKey(71)},   {"kslt", extendedKey(79)},
        {"kbs", keyBackspace},       {"kent", keyEnter},          {"kcbt", unknownKey},
    };
    for (const auto& [name, expected] : cases) {
        const Key* key = capabilityKey(name);
        ASSERT_NE(key, nullptr) << name;
        EXPECT_EQ(*key, expected) << name;
    }
    std::set<std::string> seen;
    for (const CapabilityKey& entry : capabilityKeys())
        EXPECT_TRUE(seen.insert(entry.capability).second) << "twice: " << entry.capability;
}

TEST(TerminalColours, ModeFollowsColoursAndPairs) {
    struct Case {
        bool hasColours;
        int colours;
        int pairs;
        ColourMode mode;
    };
    // Sixteen colours on eight backgrounds take 128 pairs, numbered from 1, so a terminal needs at
    // least 129; with 128 the last usable number is 127 and the mode falls to eight. That mode
    // needs pairs 1 to 63, which 64 just allow and 32 do not. Without colours the other two
    // numbers don't matter.
    for (const Case& c :
         {Case{false, 256, 65536, ColourMode::none}, Case{true, 256, 65536, ColourMode::sixteen},
          Case{true, 16, 256, ColourMode::sixteen},
          Case{true, 88, 128, ColourMode::eight}, // pair 0 is not ours
          Case{true, 8, 64, ColourMode::eight}, Case{true, 8, 32, ColourMode::none}}) {
        EXPECT_EQ(colourModeFor(c.hasColours, c.colours, c.pairs), c.mode)
            << c.colours << " colours, " << c.pairs << " pairs";
    }
}

// Every cell the console can hold gets a pair with the colours DOS would show.
TEST(TerminalColours, EveryCellGetsAPairWithItsColours) {
    // DOS has blue in bit 0 and red in bit 2, curses the other way round, so the table swaps these
    // bits and keeps the brightness bit: blue 1 becomes 4, bright red 12 becomes 9.
    constexpr int curses[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (ColourMode mode : {ColourMode::sixteen, ColourMode::eight}) {
        const std::vector<ColourPair> pairs = colourPairs(mode);
        // 16 x 8 pairs in the first mode; 8 x 8 less black on black in the second.
        const int limit = mode == ColourMode::sixteen ? 128 : 63;
        std::set<int> numbers;
        for (const ColourPair& p : pairs) {
            EXPECT_TRUE(p.pair >= 1 && p.pair <= limit) << p.pair;
            // In curses, defining a pair number again replaces its colours, so a repeated number
            // would recolour the cells that use the first definition.
            EXPECT_TRUE(numbers.insert(p.pair).second) << "pair twice: " << p.pair;
        }
        // Foregrounds 16 to 31 are 0 to 15 with blinking, so the loops cover all 256 combinations
        // in each mode.
        for (int fg = 0; fg < 32; ++fg)
            for (int bg = 0; bg < 8; ++bg) {
                SCOPED_TRACE(testing::Message()
                             << "fg " << fg << " bg " << bg << " mode " << static_cast<int>(mode));
                const Cell cell{'X', static_cast<unsigned char>(fg),
                                static_cast<unsigned char>(bg)};
                const CellLook look = lookForCell(cell, mode);
                const auto p = std::find_if(pairs.begin(), pairs.end(), [&](const ColourPair& cp) {
                    return cp.pair == look.pair;
                });
                // Has to be an ASSERT: p is dereferenced below, which must not happen with end().
                ASSERT_NE(p, pairs.end());
                EXPECT_EQ(look.blink, fg >= 16);
                EXPECT_EQ(p->bg, curses[bg]);
                // Strips the blink bit: foreground 30 is a blinking 14.
                const int base = fg & 15;
                // With sixteen colours the brightness is part of the colour number, so bold must
                // stay off. With eight it is carried by bold: 14 on blue uses curses colour 3 plus
                // bold.
                if (mode == ColourMode::sixteen) {
                    EXPECT_EQ(p->fg, curses[base]);
                    EXPECT_FALSE(look.bold);
                } else if ((base & 7) == 0 && bg == 0) {
                    EXPECT_EQ(p->fg, 7); // black on black has no pair
                    // Both 0 and 8 on black land on the pair with foreground 7. Black must then be
                    // drawn as a blank, or hidden text would show up in white; dark grey 8 keeps
                    // its glyph.
                    EXPECT_EQ(look.blank, base == 0);
                } else {
                    EXPECT_EQ(p->fg, curses[base & 7]);
                    EXPECT_EQ(look.bold, base >= 8);
                    EXPECT_FALSE(look.blank);
                }
            }
    }
}

TEST(TerminalColours, WithoutColoursOnlyTheHighlightIsReversed) {
    // Background 6 is the one that reverses; 1 and 3 stay plain. Pair 0 is the terminal's own
    // colours, and blinking survives without colour.
    EXPECT_EQ(lookForCell(Cell{'X', 15, 6}, ColourMode::none), (CellLook{0, false, false, true}));
    EXPECT_EQ(lookForCell(Cell{'X', 15, 1}, ColourMode::none), CellLook{});
    EXPECT_EQ(lookForCell(Cell{'X', 16, 3}, ColourMode::none), (CellLook{0, false, true, false}));
}

TEST(TerminalGlyphs, AsciiLookAlikesArePrintable) {
    const std::pair<unsigned char, char> cases[] = {
        {0x00, ' '}, {0xC9, '+'}, {0xCD, '-'}, {0xBA, '|'}, {0xB3, '|'}, {0xC4, '-'},
        {0x81, 'u'}, {0x84, 'a'}, {0x94, 'o'}, {0x9A, 'U'}, {0xE1, 's'}, {0x18, '^'},
        {0x19, 'v'}, {0x1A, '>'}, {0x1B, '<'}, {0xDB, '#'}, {0xFF, ' '},
    };
    for (const auto& [byte, ascii] : cases)
        EXPECT_EQ(asciiForByte(byte), ascii) << int(byte);
    for (int byte = 0; byte < 256; ++byte) {
        const char ascii = asciiForByte(static_cast<unsigned char>(byte));
        // Each look-alike has to fill exactly one cell; a control character or DEL could move the
        // cursor or print nothing.
        EXPECT_TRUE(ascii >= 32 && ascii < 127) << byte;
        if (byte >= 32 && byte < 127) {
            EXPECT_EQ(ascii, byte);
        }
    }
}

// A read may end inside a character: its bytes wait for the next read, and a broken sequence
// costs one drop while the byte that broke it is taken.
TEST(TerminalKeyDecoding, ACharacterSplitOverTwoReadsWaitsForItsTail) {
    // Unlike characters(), this passes single bytes of UTF-8, as a read without decoded characters
    // would give them.
    const auto bytes = [](std::initializer_list<int> values) {
        std::vector<RawInput> batch;
        for (int v : values)
            batch.push_back(RawInput{false, v});
        return batch;
    };
    // Carries the waiting bytes from one call to the next, so the calls below depend on their
    // order.
    std::vector<RawInput> unfinished;
    int dropped = -1;
    // E2 96 opens a three-byte character: M comes out at once, and the two bytes are held back
    // without counting as dropped.
    EXPECT_EQ(charactersOfBytes(bytes({'M', 0xE2, 0x96}), true, unfinished, dropped),
              characters(U"M"));
    EXPECT_EQ(dropped, 0);
    // 91 completes E2 96 91, which is U+2591.
    EXPECT_EQ(charactersOfBytes(bytes({0x91, 'x'}), true, unfinished, dropped),
              characters(U"\u2591x")); // ░
    EXPECT_EQ(dropped, 0);
    EXPECT_TRUE(unfinished.empty());
    charactersOfBytes(bytes({0xC3}), true, unfinished, dropped);
    // C3 still waits for its second byte when a key code arrives. The C3 is given up as the one
    // drop, while the code and the y both pass through. The waiting bytes must be cleared too, or
    // they would join onto later input.
    EXPECT_EQ(charactersOfBytes({code(260), RawInput{false, 'y'}}, true, unfinished, dropped),
              (std::vector<RawInput>{code(260), RawInput{false, 'y'}}));
    EXPECT_EQ(dropped, 1);
    EXPECT_TRUE(unfinished.empty());
}
