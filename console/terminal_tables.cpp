// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/terminal_tables.h"

#include <array>
#include <cstdio>
#include <cwchar>

#include "platform/cp437.h"

namespace velmor::console {
using namespace velmor::platform;

namespace {

// The editing keys with their PC scan codes: plain, with Ctrl, with Alt. Shift gives the plain
// key, as it does on a PC.
struct EditingKey {
    const char* name;       // terminfo name stem of the modified key ("kLFT" -> kLFT5)
    char xtermFinal;        // xterm: ESC [ 1 ; m <final>, or 0 for ESC [ <number> ; m ~
    int xtermNumber;        // the number for the ~ form
    unsigned char plain;    // scan code alone or with Shift
    unsigned char withCtrl; // scan code with Ctrl
    unsigned char withAlt;  // scan code with Alt
};

constexpr EditingKey editingKeys[] = {
    {"kUP", 'A', 0, scan::up, scan::ctrlUp, scan::altUp},
    {"kDN", 'B', 0, scan::down, scan::ctrlDown, scan::altDown},
    {"kRIT", 'C', 0, scan::right, scan::ctrlRight, scan::altRight},
    {"kLFT", 'D', 0, scan::left, scan::ctrlLeft, scan::altLeft},
    {"kHOM", 'H', 0, scan::home, scan::ctrlHome, scan::altHome},
    {"kEND", 'F', 0, scan::end, scan::ctrlEnd, scan::altEnd},
    {"kIC", 0, 2, scan::insert, scan::ctrlInsert, scan::altInsert},
    {"kDC", 0, 3, scan::del, scan::ctrlDel, scan::altDel},
    {"kPRV", 0, 5, scan::pageUp, scan::ctrlPageUp, scan::altPageUp},
    {"kNXT", 0, 6, scan::pageDown, scan::ctrlPageDown, scan::altPageDown},
};

// xterm's modifier parameters: 2 Shift, 3 Alt, 5 Ctrl.
constexpr int shiftModifier = 2, altModifier = 3, ctrlModifier = 5;

unsigned char modifiedScan(const EditingKey& key, int modifier) {
    if (modifier == ctrlModifier) return key.withCtrl;
    if (modifier == altModifier) return key.withAlt;
    return key.plain;
}

// F1-F12 with a modifier: Shift, Ctrl and Alt each have their own run of scan codes.
unsigned char functionScan(int n, int modifier) {
    struct Run {
        unsigned char firstTen; // F1-F10
        unsigned char f11;      // F11, F12 follows
    };
    const Run run = modifier == shiftModifier  ? Run{scan::shiftF1, scan::shiftF11}
                    : modifier == ctrlModifier ? Run{scan::ctrlF1, scan::ctrlF11}
                    : modifier == altModifier  ? Run{scan::altF1, scan::altF11}
                                               : Run{scan::f1, scan::f11};
    return static_cast<unsigned char>(n <= 10 ? run.firstTen + n - 1 : run.f11 + n - 11);
}

// The xterm sequence of F1-F12: SS3 P-S for F1-F4, otherwise a number and "~".
std::string xtermFunctionSequence(int n, int modifier) {
    static constexpr int numbers[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
    char text[16];
    if (n <= 4 && modifier == 0)
        std::snprintf(text, sizeof text, "\033O%c", 'P' + n - 1);
    else if (n <= 4)
        std::snprintf(text, sizeof text, "\033[1;%d%c", modifier, 'P' + n - 1);
    else if (modifier == 0)
        std::snprintf(text, sizeof text, "\033[%d~", numbers[n - 1]);
    else
        std::snprintf(text, sizeof text, "\033[%d;%d~", numbers[n - 1], modifier);
    return text;
}

std::vector<CapabilityKey> makeCapabilityKeys() {
    std::vector<CapabilityKey> keys = {
        {"kcuu1", extendedKey(scan::up)},
        {"kcud1", extendedKey(scan::down)},
        {"kcub1", extendedKey(scan::left)},
        {"kcuf1", extendedKey(scan::right)},
        {"khome", extendedKey(scan::home)},
        {"kend", extendedKey(scan::end)},
        // No keypad corners (ka1, kb2 ...): the terminals that name them send the keypad's
        // application sequences, which are its digits (below).
        {"kfnd", extendedKey(scan::home)}, // Find and Select sit where Home and End are
        {"kslt", extendedKey(scan::end)},
        {"kich1", extendedKey(scan::insert)},
        {"kdch1", extendedKey(scan::del)},
        {"kpp", extendedKey(scan::pageUp)},
        {"knp", extendedKey(scan::pageDown)},
        {"kent", keyEnter},
        {"kbs", keyBackspace},
        {"kcbt", extendedKey(scan::shiftTab)},
        {"kel", extendedKey(scan::ctrlEnd)}, // rxvt's Ctrl+End
        {"kri", extendedKey(scan::up)},      // Shift+Up, Shift+Down
        {"kind", extendedKey(scan::down)},
    };
    for (const EditingKey& key : editingKeys) {
        const std::string stem = key.name;
        keys.push_back({stem, extendedKey(key.plain)});
        keys.push_back({stem + "3", extendedKey(key.withAlt)});
        keys.push_back({stem + "5", extendedKey(key.withCtrl)});
    }
    // kf13-kf24 are Shift+F1-F12, kf25-kf36 Ctrl, kf49-kf60 Alt.
    for (int n = 1; n <= 12; ++n) {
        const std::string number = std::to_string(n);
        keys.push_back({"kf" + number, functionKey(n)});
        keys.push_back(
            {"kf" + std::to_string(n + 12), extendedKey(functionScan(n, shiftModifier))});
        keys.push_back({"kf" + std::to_string(n + 24), extendedKey(functionScan(n, ctrlModifier))});
        keys.push_back({"kf" + std::to_string(n + 48), extendedKey(functionScan(n, altModifier))});
    }
    return keys;
}

std::vector<SequenceKey> makeCommonKeySequences() {
    std::vector<SequenceKey> keys;
    const auto add = [&keys](std::string bytes, unsigned char scanCode) {
        keys.push_back({std::move(bytes), extendedKey(scanCode)});
    };
    for (const EditingKey& key : editingKeys) {
        char text[16];
        for (int modifier : {0, shiftModifier, altModifier, ctrlModifier}) {
            if (key.xtermFinal != 0 && modifier == 0)
                std::snprintf(text, sizeof text, "\033[%c", key.xtermFinal);
            else if (key.xtermFinal != 0)
                std::snprintf(text, sizeof text, "\033[1;%d%c", modifier, key.xtermFinal);
            else if (modifier == 0)
                std::snprintf(text, sizeof text, "\033[%d~", key.xtermNumber);
            else
                std::snprintf(text, sizeof text, "\033[%d;%d~", key.xtermNumber, modifier);
            add(text, modifiedScan(key, modifier));
        }
        if (key.xtermFinal != 0) add(std::string("\033O") + key.xtermFinal, key.plain);
    }
    for (int n = 1; n <= 12; ++n)
        for (int modifier : {0, shiftModifier, altModifier, ctrlModifier})
            add(xtermFunctionSequence(n, modifier), functionScan(n, modifier));
    // Home and End as tmux, the Linux console and rxvt send them.
    add("\033[1~", scan::home);
    add("\033[4~", scan::end);
    add("\033[7~", scan::home);
    add("\033[8~", scan::end);
    // rxvt: Ctrl+arrows in SS3 with small letters, Ctrl with the editing keys ends in "^".
    add("\033Oa", scan::ctrlUp);
    add("\033Ob", scan::ctrlDown);
    add("\033Oc", scan::ctrlRight);
    add("\033Od", scan::ctrlLeft);
    add("\033[7^", scan::ctrlHome);
    add("\033[8^", scan::ctrlEnd);
    add("\033[2^", scan::ctrlInsert);
    add("\033[3^", scan::ctrlDel);
    add("\033[5^", scan::ctrlPageUp);
    add("\033[6^", scan::ctrlPageDown);
    // F1-F4 of rxvt and older xterms, F1-F5 of the Linux console.
    for (int n = 1; n <= 4; ++n)
        add("\033[" + std::to_string(10 + n) + "~", functionScan(n, 0));
    for (int n = 1; n <= 5; ++n)
        add(std::string("\033[[") + static_cast<char>('A' + n - 1), functionScan(n, 0));
    add("\033[Z", scan::shiftTab);
    // The keypad in application mode (tmux and screen have no terminfo names for it; xterm's
    // entry calls some of them corners): the characters it types with NumLock.
    for (char digit = '0'; digit <= '9'; ++digit)
        keys.push_back({std::string("\033O") + static_cast<char>('p' + digit - '0'),
                        Key{static_cast<unsigned char>(digit), 0}});
    for (const auto& [final, ch] :
         {std::pair{'k', '+'}, std::pair{'m', '-'}, std::pair{'j', '*'}, std::pair{'o', '/'},
          std::pair{'n', '.'}, std::pair{'X', '='}, std::pair{'l', ','}})
        keys.push_back({std::string("\033O") + final, Key{static_cast<unsigned char>(ch), 0}});
    keys.push_back({"\033OM", keyEnter});
    // Its 5 without NumLock: xterm, xterm in application mode, the Linux console.
    add("\033[E", scan::keypadCentre);
    add("\033OE", scan::keypadCentre);
    add("\033[G", scan::keypadCentre);
    return keys;
}

const Key* commonSequenceKey(const std::string& bytes) {
    for (const SequenceKey& entry : commonKeySequences())
        if (entry.bytes == bytes) return &entry.key;
    return nullptr;
}

bool isCharacter(const RawInput& in, int lowest, int highest) {
    return !in.isCode && in.value >= lowest && in.value <= highest;
}

// Length of the complete escape sequence starting at `at` (the Esc), or 0. CSI: parameters, then
// a final byte; the Linux console's F1-F5 add "[" and a letter; rxvt ends Shift keys in "$".
// SS3: optional digits and a final byte.
std::size_t escapeSequenceLength(const std::vector<RawInput>& batch, std::size_t at) {
    std::size_t i = at + 1;
    const auto has = [&](int lowest, int highest) {
        return i < batch.size() && isCharacter(batch[i], lowest, highest);
    };
    if (has('[', '[')) {
        ++i;
        if (has('[', '[')) {
            ++i;
            return has('A', 'Z') ? i + 1 - at : 0;
        }
        while (has(0x30, 0x3F))
            ++i;
        while (has(0x20, 0x2F) && !has('$', '$'))
            ++i;
        return has(0x40, 0x7E) || has('$', '$') ? i + 1 - at : 0;
    }
    if (has('O', 'O')) {
        ++i;
        while (has('0', '9'))
            ++i;
        return has(0x40, 0x7E) ? i + 1 - at : 0;
    }
    return 0;
}

// Alt with a typed character, as terminals send it: Esc and the character. Letters and digits,
// - and = have their PC codes; Alt with anything else gives no code on a PC either.
Key altKeyFor(int ch) {
    if (ch >= 'a' && ch <= 'z') ch -= 'a' - 'A';
    if (ch >= 'A' && ch <= 'Z') return extendedKey(letterScan(static_cast<char>(ch)));
    if (ch >= '1' && ch <= '9')
        return extendedKey(static_cast<unsigned char>(scan::alt1 + ch - '1'));
    if (ch == '0') return extendedKey(scan::alt0);
    if (ch == '-') return extendedKey(scan::altMinus);
    if (ch == '=') return extendedKey(scan::altEquals);
    return unknownKey;
}

// Alt with a key that arrived as a sequence or a curses code: the editing keys and F1-F12 have
// Alt codes of their own.
Key altVariant(Key key) {
    if (key.ch != 0) return unknownKey;
    for (const EditingKey& editing : editingKeys)
        if (editing.plain == key.scan) return extendedKey(editing.withAlt);
    for (int n = 1; n <= 12; ++n)
        if (functionKey(n) == key) return extendedKey(functionScan(n, altModifier));
    return unknownKey;
}

Key keyForCode(int code, const KeyCodeMap& codes) {
    for (const auto& [known, pcKey] : codes)
        if (known == code) return pcKey;
    return unknownKey;
}

// The escape sequence at `at` as one key, and its length; 0 when none is complete there.
std::size_t sequenceKeyAt(const std::vector<RawInput>& batch, std::size_t at, Key& key) {
    const std::size_t length = escapeSequenceLength(batch, at);
    if (length == 0) return 0;
    std::string bytes;
    for (std::size_t k = at; k < at + length; ++k)
        bytes += static_cast<char>(batch[k].value);
    const Key* known = commonSequenceKey(bytes);
    key = known ? *known : unknownKey;
    return length;
}

// Esc and whatever came with it at once: Alt with that key, one chord. Returns how many inputs
// after the Esc it takes.
std::size_t altChordAt(const std::vector<RawInput>& batch, std::size_t esc, const KeyCodeMap& codes,
                       Key& chord) {
    const RawInput& next = batch[esc + 1];
    if (next.isCode) {
        chord = altVariant(keyForCode(next.value, codes));
        return 1;
    }
    Key key;
    if (next.value == 27) {
        if (const std::size_t length = sequenceKeyAt(batch, esc + 1, key); length != 0) {
            chord = altVariant(key);
            return length;
        }
    }
    chord = altKeyFor(next.value);
    return 1;
}

} // namespace

const std::vector<CapabilityKey>& capabilityKeys() {
    static const std::vector<CapabilityKey> keys = makeCapabilityKeys();
    return keys;
}

const std::vector<SequenceKey>& commonKeySequences() {
    static const std::vector<SequenceKey> keys = makeCommonKeySequences();
    return keys;
}

bool keyForCharacter(char32_t ch, Key& key) {
    switch (ch) {
    case 0: key = extendedKey(scan::ctrl2); return true;
    case 8:
    case 127: key = keyBackspace; return true;
    case 9: key = keyTab; return true;
    case 10:
    case 13: key = keyEnter; return true;
    case 27: key = keyEsc; return true;
    case 28: key = Key{28, scan::backslash}; return true;
    case 29: key = Key{29, scan::rightBracket}; return true;
    case 30: key = Key{30, scan::six}; return true;
    case 31: key = Key{31, scan::minus}; return true;
    default: break;
    }
    if (ch < 27) {
        key = Key{static_cast<unsigned char>(ch), scan::letters[ch - 1]};
        return true;
    }
    const int byte = ch < 127 ? static_cast<int>(ch) : byteForGlyph(ch);
    if (byte < 32) return false;
    key = Key{static_cast<unsigned char>(byte), 0};
    return true;
}

namespace {

// The tail bytes a UTF-8 lead byte wants, and the range its first tail must be in (which rules
// out overlong forms, surrogates and code points above U+10FFFF); 0 for a byte that leads
// nothing.
int utf8TailsFor(int lead, int& low, int& high) {
    low = 0x80;
    high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) return 1;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
        return 2;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
        return 3;
    }
    return 0;
}

} // namespace

std::vector<RawInput> charactersOfBytes(const std::vector<RawInput>& bytes, bool utf8,
                                        std::vector<RawInput>& unfinished, int& dropped) {
    std::vector<RawInput> in = std::move(unfinished);
    unfinished.clear();
    in.insert(in.end(), bytes.begin(), bytes.end());
    std::vector<RawInput> out;
    dropped = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const RawInput& first = in[i];
        if (first.isCode || first.value < 0x80 || first.value > 0xFF) {
            out.push_back(first);
            continue;
        }
        if (!utf8) {
            const wint_t ch = btowc(first.value);
            if (ch == WEOF)
                ++dropped;
            else
                out.push_back(RawInput{false, static_cast<int>(ch)});
            continue;
        }
        int low = 0, high = 0;
        const int tails = utf8TailsFor(first.value, low, high);
        int ch = first.value & (0x3F >> tails);
        std::size_t next = i + 1;
        int taken = 0;
        for (; taken < tails && next < in.size(); ++taken, ++next) {
            const RawInput& tail = in[next];
            if (tail.isCode || tail.value < low || tail.value > high) break;
            ch = (ch << 6) | (tail.value & 0x3F);
            low = 0x80;
            high = 0xBF;
        }
        if (taken < tails && next == in.size()) { // the rest may come with the next read
            unfinished.assign(in.begin() + static_cast<std::ptrdiff_t>(i), in.end());
            break;
        }
        if (tails == 0 || taken < tails)
            ++dropped;
        else
            out.push_back(RawInput{false, ch});
        i = next - 1;
    }
    return out;
}

std::vector<Key> decodeInput(const std::vector<RawInput>& batch, const KeyCodeMap& codes,
                             int& dropped) {
    std::vector<Key> keys;
    dropped = 0;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const RawInput& in = batch[i];
        if (in.isCode) {
            keys.push_back(keyForCode(in.value, codes));
            continue;
        }
        if (in.value == 27 && i + 1 < batch.size()) {
            Key key;
            if (const std::size_t length = sequenceKeyAt(batch, i, key); length != 0) {
                keys.push_back(key);
                i += length - 1;
            } else {
                i += altChordAt(batch, i, codes, key);
                keys.push_back(key);
            }
            continue;
        }
        Key key;
        if (in.value >= 0 && keyForCharacter(static_cast<char32_t>(in.value), key))
            keys.push_back(key);
        else
            ++dropped;
    }
    return keys;
}

ColourMode colourModeFor(bool hasColours, int colours, int pairs) {
    if (!hasColours) return ColourMode::none;
    if (colours >= 16 && pairs > 128) return ColourMode::sixteen;
    if (colours >= 8 && pairs >= 64) return ColourMode::eight;
    return ColourMode::none;
}

int cursesColour(int dosColour) {
    static constexpr int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return ansi[dosColour & 7];
}

CellLook lookForCell(const Cell& cell, ColourMode mode) {
    CellLook look;
    const int fg = cell.fg & 15;
    const int bg = cell.bg & 7;
    look.blink = (cell.fg & 16) != 0;
    switch (mode) {
    case ColourMode::none: look.reverse = bg == 6; break;
    case ColourMode::sixteen: look.pair = 1 + fg * 8 + bg; break;
    case ColourMode::eight:
        // Pair 0 is not ours, so black on black has no pair: a black glyph is drawn as a blank
        // and grey as light grey, both on black.
        if ((fg & 7) == 0 && bg == 0) {
            look.pair = 7 * 8;
            look.blank = fg == 0;
        } else {
            look.pair = (fg & 7) * 8 + bg;
            look.bold = fg >= 8;
        }
        break;
    }
    return look;
}

std::vector<ColourPair> colourPairs(ColourMode mode) {
    std::vector<ColourPair> pairs;
    for (int fg = 0; fg < 16; ++fg)
        for (int bg = 0; bg < 8; ++bg) {
            const int fgColour = fg < 8 ? cursesColour(fg) : 8 + cursesColour(fg - 8);
            if (mode == ColourMode::sixteen)
                pairs.push_back({1 + fg * 8 + bg, fgColour, cursesColour(bg)});
            else if (mode == ColourMode::eight && fg < 8 && (fg != 0 || bg != 0))
                pairs.push_back({fg * 8 + bg, fgColour, cursesColour(bg)});
        }
    return pairs;
}

} // namespace velmor::console
