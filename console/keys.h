// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The keyboard as a PC reports it: characters, or NUL and a scan code; and what a key wait can
// deliver besides a key.
#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace velmor::console {

// A PC key: a character (ch 1-255), or NUL and a scan code (ch 0, scan set).
struct Key {
    unsigned char ch = 0;
    unsigned char scan = 0;
    bool operator==(const Key&) const = default;
};

// PC scan codes, as the BIOS reports them with NUL for keys that give no character.
namespace scan {
// The keys themselves: Esc, Backspace, Tab, Enter; the letters A-Z (Ctrl and Alt with a letter
// carry them); the keys of \ ] 6 - that Ctrl+\ ... Ctrl+- give; the keypad's 5 without NumLock.
inline constexpr unsigned char esc = 1, backspace = 14, tab = 15, enter = 28, backslash = 43,
                               rightBracket = 27, six = 7, minus = 12, keypadCentre = 76;
inline constexpr std::array<unsigned char, 26> letters = {30, 48, 46, 32, 18, 33, 34, 35, 23,
                                                          36, 37, 38, 50, 49, 24, 25, 16, 19,
                                                          31, 20, 22, 47, 17, 45, 21, 44};
inline constexpr unsigned char up = 72, down = 80, left = 75, right = 77, pageUp = 73,
                               pageDown = 81, home = 71, end = 79, insert = 82, del = 83;
inline constexpr unsigned char ctrlUp = 141, ctrlDown = 145, ctrlLeft = 115, ctrlRight = 116,
                               ctrlHome = 119, ctrlEnd = 117, ctrlInsert = 146, ctrlDel = 147,
                               ctrlPageUp = 132, ctrlPageDown = 118;
inline constexpr unsigned char altUp = 152, altDown = 160, altLeft = 155, altRight = 157,
                               altHome = 151, altEnd = 159, altInsert = 162, altDel = 163,
                               altPageUp = 153, altPageDown = 161;
// F1-F10 run on from each first code; F11 and F12 have their own pair.
inline constexpr unsigned char f1 = 59, f10 = 68, f11 = 133, f12 = 134, shiftF1 = 84,
                               shiftF11 = 135, ctrlF1 = 94, ctrlF11 = 137, altF1 = 104,
                               altF11 = 139;
// Alt with 1-9 runs on from alt1; then Alt with 0, - and =.
inline constexpr unsigned char alt1 = 120, alt0 = 129, altMinus = 130, altEquals = 131;
// NUL typed (Ctrl+2) and Shift+Tab.
inline constexpr unsigned char ctrl2 = 3, shiftTab = 15;
} // namespace scan

inline constexpr unsigned char letterScan(char upper) { // 'A'-'Z'
    return scan::letters[static_cast<std::size_t>(upper - 'A')];
}

// Keys with their PC characters and scan codes.
inline constexpr Key keyEnter{13, scan::enter}, keyEsc{27, scan::esc},
    keyBackspace{8, scan::backspace}, keyTab{9, scan::tab}, keyCtrlC{3, letterScan('C')},
    keyCtrlT{20, letterScan('T')};
inline constexpr Key extendedKey(unsigned char scanCode) {
    return Key{0, scanCode};
}
inline constexpr Key functionKey(int n) { // F1-F12
    return Key{0, static_cast<unsigned char>(n <= 10 ? scan::f1 + n - 1 : scan::f11 + n - 11)};
}

enum class InputKind {
    key,       // `key` holds the key
    ctrlBreak, // Ctrl+Break (SIGINT on Linux)
    signal,    // SIGTERM, SIGHUP or SIGQUIT arrived: `signal` holds it
};

struct InputEvent {
    InputKind kind = InputKind::key;
    Key key;        // for InputKind::key
    int signal = 0; // for InputKind::signal
};

// Keys typing a text: each byte a character key (13 gives Enter, 27 Esc ...).
std::vector<InputEvent> typedKeys(const std::string& text);
inline InputEvent pressed(Key k) {
    return InputEvent{InputKind::key, k, 0};
}

} // namespace velmor::console
