// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The keyboard as a PC reports it: characters, or NUL and a scan code; and what a key wait can
// deliver besides a key.
#include <string>
#include <vector>

// A PC key: a character (ch 1-255), or NUL and a scan code (ch 0, scan set).
struct Key {
    unsigned char ch = 0;
    unsigned char scan = 0;
    bool operator==(const Key&) const = default;
};

namespace scan {
inline constexpr unsigned char up = 72, down = 80, left = 75, right = 77, pageUp = 73,
                               pageDown = 81, home = 71, end = 79, insert = 82, del = 83, f1 = 59,
                               f10 = 68, f11 = 133, f12 = 134, ctrlLeft = 115, ctrlRight = 116,
                               ctrlEnd = 117, ctrlPageDown = 118, ctrlHome = 119, shiftF1 = 84,
                               ctrlF1 = 94, altF1 = 104;
}

// Keys with their PC characters and scan codes.
inline constexpr Key keyEnter{13, 28}, keyEsc{27, 1}, keyBackspace{8, 14}, keyTab{9, 15},
    keyCtrlC{3, 46}, keyCtrlT{20, 20};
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
