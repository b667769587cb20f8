// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The terminal's tables without curses: which PC key a terminal key stands for, how a DOS colour
// cell is drawn, and what a byte looks like where the locale cannot show its glyph. The terminal
// (terminal.cpp) binds them to ncurses; tests check them directly.
#include <string>
#include <utility>
#include <vector>

#include "console/keys.h"
#include "console/screen.h"

namespace velmor::console {

// Stands for a key that has no PC meaning: NUL and the scan code of Shift+Tab, which line input
// and the picker ignore with a bell.
inline constexpr Key unknownKey{0, scan::shiftTab};

// --- Keys --------------------------------------------------------------------------------------

// A terminfo key capability ("kcub1", "kf13", "kLFT5") and the PC key it gives.
struct CapabilityKey {
    std::string capability; // terminfo name
    Key key;                // PC key
};
const std::vector<CapabilityKey>& capabilityKeys();

// A key sequence terminals send that their terminfo entry may lack (xterm-style modifiers under
// screen, Home/End variants, rxvt's Ctrl+arrows, the keypad in application mode), and its PC key:
// the keypad's sequences give characters (ESC O q is '1'), the others NUL and a scan code.
struct SequenceKey {
    std::string bytes; // as the terminal sends it
    Key key;           // PC key
};
const std::vector<SequenceKey>& commonKeySequences();

// The PC key of a typed character (a Unicode code point, or a control character). False for a
// character code page 437 lacks, and for glyphs of the control range (a typed "☺" is not Ctrl+A).
bool keyForCharacter(char32_t ch, Key& key);

// One thing read from the terminal: a curses key code, a character, or (before
// charactersOfBytes) a byte.
struct RawInput {
    bool isCode = false; // a KEY_ code rather than a character
    int value = 0;       // the code or the character
    bool operator==(const RawInput&) const = default;
};

// Turns the bytes of one batch as curses' wgetch delivers them (bytes 0-255 and KEY_ codes)
// into characters: UTF-8 where `utf8`, each byte through the locale's own character set
// otherwise. A byte, or the start of a UTF-8 sequence broken off, that makes no character is
// dropped alone and counted in `dropped`; what follows it is taken on its own merits. A sequence
// the batch ends in the middle of waits in `unfinished` for the next batch.
std::vector<RawInput> charactersOfBytes(const std::vector<RawInput>& bytes, bool utf8,
                                        std::vector<RawInput>& unfinished, int& dropped);

// Key codes of this terminal (found at start from terminfo and define_key) and their PC keys.
using KeyCodeMap = std::vector<std::pair<int, Key>>;

// Turns one batch of input, read together, into PC keys. An escape sequence ncurses did not know
// is one key (unknownKey unless it is a common sequence) instead of its bytes typed. Esc followed
// at once by anything else (a character, a curses code, another sequence) is one Alt chord: Alt
// with a letter, a digit, - or = gives its PC code, Alt with an editing or function key its Alt
// code, anything else unknownKey. Only an Esc that ends the batch is Esc. Characters code page 437
// lacks are dropped and counted in `dropped`.
std::vector<Key> decodeInput(const std::vector<RawInput>& batch, const KeyCodeMap& codes,
                             int& dropped);

// --- Colours -----------------------------------------------------------------------------------

enum class ColourMode {
    none,    // no colours: reverse for the highlight only
    eight,   // 8 colours: bright foregrounds in bold
    sixteen, // 16 or more colours and enough pairs for all 128 combinations
};

// How many colours and pairs the terminal has decides the mode.
ColourMode colourModeFor(bool hasColours, int colours, int pairs);

// The curses colour (0-7, ANSI order) of a DOS colour 0-7.
int cursesColour(int dosColour);

// How a cell is drawn.
struct CellLook {
    int pair = 0;         // colour pair, 0 in ColourMode::none
    bool bold = false;    // bright foreground on an 8-colour terminal
    bool blink = false;   // foreground 16-31
    bool reverse = false; // the highlight without colours
    bool blank = false;   // draw a blank instead of the glyph
    bool operator==(const CellLook&) const = default;
};
CellLook lookForCell(const Cell& cell, ColourMode mode);

// The pairs lookForCell uses, for init_pair at start.
struct ColourPair {
    int pair; // 1 and up
    int fg;   // curses colour
    int bg;   // curses colour
};
std::vector<ColourPair> colourPairs(ColourMode mode);

} // namespace velmor::console
