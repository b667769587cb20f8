// SPDX-License-Identifier: GPL-3.0-or-later
// Line input: readLine, its editing keys and the Ctrl+T line of function-key texts.
#include <algorithm>
#include <array>
#include <string_view>

#include "console/console.h"
#include "console/console_private.h"
#include "platform/error.h"

namespace velmor::console {
using namespace velmor::core;
using namespace velmor::platform;

namespace {

constexpr std::size_t maxLineLength = 255;

// --- The Ctrl+T line -------------------------------------------------------------------------

constexpr unsigned char keyLineDigitFg = 4, keyLineTextFg = 0, keyLineBg = 3;
constexpr unsigned char keyLineCutMark = 0xAF; // », where a text had to be cut
// Each key takes its digit and a blank after its text; the texts share the rest.
constexpr int keyLineTextRoom = screenColumns - 10 * 2;

// How many cells each key's text gets: every text whole where they all fit, else the longest
// cut to an equal width, with what is left over going to the first of them.
std::array<int, 11> keyLineWidths() {
    std::array<int, 11> widths{};
    int longest = 0;
    for (int key = 1; key <= 10; ++key)
        longest = std::max(longest, static_cast<int>(console.softKeys[key].size()));
    int width = 0, used = 0;
    for (int cap = longest; cap >= 0; --cap) {
        used = 0;
        for (int key = 1; key <= 10; ++key)
            used += std::min(cap, static_cast<int>(console.softKeys[key].size()));
        width = cap;
        if (used <= keyLineTextRoom) break;
    }
    int spare = keyLineTextRoom - used;
    for (int key = 1; key <= 10; ++key) {
        const int length = static_cast<int>(console.softKeys[key].size());
        widths[key] = std::min(width, length);
        if (length > width && spare > 0) {
            ++widths[key];
            --spare;
        }
    }
    return widths;
}

std::array<Cell, screenColumns> drawnKeyLine() {
    std::array<Cell, screenColumns> line;
    line.fill(Cell{' ', keyLineTextFg, keyLineBg});
    const std::array<int, 11> widths = keyLineWidths();
    int column = 0;
    for (int key = 1; key <= 10; ++key) {
        const std::string& text = console.softKeys[key];
        line[column++] =
            Cell{static_cast<unsigned char>('0' + key % 10), keyLineDigitFg, keyLineBg};
        const int width = widths[key];
        const bool cut = static_cast<int>(text.size()) > width;
        for (int i = 0; i < width; ++i) {
            const bool mark = cut && i == width - 1;
            const auto ch = mark ? keyLineCutMark : static_cast<unsigned char>(text[i]);
            line[column++] = Cell{ch, keyLineTextFg, keyLineBg};
        }
        ++column; // the blank that keeps it apart from the next
    }
    return line;
}

// Cells written over while the line was shown keep what was written.
void toggleKeyLine() {
    KeyLine& keyLine = console.keyLine;
    auto& row = console.screen.cells[screenRows - 1];
    if (!keyLine.shown) {
        keyLine.saved = row;
        keyLine.drawn = drawnKeyLine();
        row = keyLine.drawn;
    } else {
        for (int column = 0; column < screenColumns; ++column)
            if (row[column] == keyLine.drawn[column]) row[column] = keyLine.saved[column];
    }
    keyLine.shown = !keyLine.shown;
}

// --- Line input ------------------------------------------------------------------------------

enum class Edit {
    enter,         // end the input
    eraseAll,      // Esc
    backspace,     // delete left of the cursor
    deleteChar,    // delete under the cursor
    left,          // one character left
    right,         // one character right, a blank at the end
    home,          // to the start
    end,           // to the end
    wordLeft,      // to the start of the word before
    wordRight,     // to the start of the next word
    eraseToEnd,    // Ctrl+End
    toggleInsert,  // Ins
    tab,           // blanks to the next multiple of 8
    interrupt,     // Ctrl+C: abandon the run
    toggleKeyLine, // Ctrl+T
};

struct EditBinding {
    Key key;         // a control character, or NUL and a scan code
    Edit edit;       // what the key does
    bool endsInsert; // insert mode goes off before the edit
};

// The one table of readLine's keys. The control letters stand in for keys that some terminals
// (the Linux console's Ctrl+arrows) cannot send.
constexpr EditBinding editBindings[] = {
    {keyEnter, Edit::enter, true},
    {keyEsc, Edit::eraseAll, true},
    {Key{21, 0}, Edit::eraseAll, true}, // Ctrl+U
    {keyBackspace, Edit::backspace, false},
    {extendedKey(scan::del), Edit::deleteChar, false},
    {Key{4, 0}, Edit::deleteChar, false}, // Ctrl+D
    {extendedKey(scan::left), Edit::left, true},
    {Key{2, 0}, Edit::left, true}, // Ctrl+B
    {extendedKey(scan::right), Edit::right, true},
    {Key{6, 0}, Edit::right, true}, // Ctrl+F
    {extendedKey(scan::home), Edit::home, true},
    {Key{1, 0}, Edit::home, true}, // Ctrl+A
    {extendedKey(scan::end), Edit::end, true},
    {Key{5, 0}, Edit::end, true}, // Ctrl+E
    {extendedKey(scan::ctrlLeft), Edit::wordLeft, true},
    {Key{16, 0}, Edit::wordLeft, true}, // Ctrl+P
    {extendedKey(scan::ctrlRight), Edit::wordRight, true},
    {Key{14, 0}, Edit::wordRight, true}, // Ctrl+N
    {extendedKey(scan::ctrlEnd), Edit::eraseToEnd, true},
    {Key{11, 0}, Edit::eraseToEnd, true}, // Ctrl+K
    {extendedKey(scan::insert), Edit::toggleInsert, false},
    {Key{22, 0}, Edit::toggleInsert, false}, // Ctrl+V
    {keyTab, Edit::tab, false},
    {keyCtrlC, Edit::interrupt, false},
    {keyCtrlT, Edit::toggleKeyLine, false},
};

// Characters match by code whatever their scan code; other keys by scan code.
const EditBinding* bindingFor(Key key) {
    for (const EditBinding& binding : editBindings) {
        if (key.ch != 0 ? binding.key.ch == key.ch
                        : binding.key.ch == 0 && binding.key.scan == key.scan)
            return &binding;
    }
    return nullptr;
}

struct Place {
    int row = 1;    // screen row
    int column = 1; // 1-81
};

struct LineInput {
    std::string text;         // what has been typed
    std::size_t cursor = 0;   // 0 (before the first character) to text.size()
    bool insertMode = false;  // characters go in instead of over
    Place start;              // where the input began
    std::vector<Place> cells; // the screen cell of every character written so far
    std::size_t width = 0;    // cells of a field the text scrolls in; 0: it runs on
    std::size_t offset = 0;   // the field's first character
    std::size_t shown = 0;    // cells of the field written so far
};

bool isWordCharacter(unsigned char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
}

// The cursor place before character `index`: after a character in column 80 that is the pending
// wrap, so Enter there ends the line without an empty row.
Place placeBefore(const LineInput& in, std::size_t index) {
    if (in.width > 0)
        return Place{in.start.row, in.start.column + static_cast<int>(index - in.offset)};
    if (index == 0) return in.start;
    const Place& previous = in.cells[index - 1];
    return Place{previous.row, previous.column + 1};
}

void moveCursorTo(Place place) {
    console.screen.row = place.row;
    console.screen.column = place.column;
}

// A glyph written at a pending wrap on row 24 or 25 scrolls the text area: the text that is
// already there moves up with it.
void echoGlyph(LineInput& in, std::size_t index, unsigned char ch) {
    Screen& s = console.screen;
    if (s.column > screenColumns && s.row >= textAreaRows) {
        for (Place& place : in.cells)
            if (place.row <= textAreaRows) --place.row;
        if (in.start.row <= textAreaRows) --in.start.row;
    }
    putGlyph(s, ch);
    if (in.cells.size() <= index) in.cells.resize(index + 1);
    in.cells[index] = Place{s.row, s.column - 1};
}

// A field shows the part of the text around the cursor; the cursor may stand in the cell after
// the field only at the text's end. Cells once written and no longer covered show blanks.
void showInField(LineInput& in) {
    const std::size_t length = in.text.size();
    if (length <= in.width) {
        in.offset = 0;
    } else {
        in.offset = std::min(in.offset, length - in.width);
        in.offset = std::min(in.offset, in.cursor);
        const std::size_t needed = in.cursor == length ? in.cursor : in.cursor + 1;
        if (needed > in.offset + in.width) in.offset = needed - in.width;
    }
    const std::size_t visible = std::min(in.width, length - in.offset);
    in.shown = std::max(in.shown, visible);
    moveCursorTo(in.start);
    for (std::size_t i = 0; i < in.shown; ++i)
        putGlyph(console.screen,
                 i < visible ? static_cast<unsigned char>(in.text[in.offset + i]) : ' ');
    moveCursorTo(placeBefore(in, in.cursor));
}

// Writes the text again from `from` on, blanks the cells a shorter text gave up, and puts the
// cursor back where the input's cursor is.
void showChange(LineInput& in, std::size_t from, std::size_t oldLength) {
    if (in.width > 0) {
        showInField(in);
        return;
    }
    moveCursorTo(placeBefore(in, from));
    std::size_t index = from;
    for (; index < in.text.size(); ++index)
        echoGlyph(in, index, static_cast<unsigned char>(in.text[index]));
    for (; index < oldLength; ++index)
        echoGlyph(in, index, ' ');
    moveCursorTo(placeBefore(in, in.cursor));
}

void typeCharacter(LineInput& in, unsigned char ch) {
    const std::size_t oldLength = in.text.size();
    const bool replaces = !in.insertMode && in.cursor < oldLength;
    if (!replaces && oldLength >= maxLineLength) {
        soundBell();
        return;
    }
    if (replaces)
        in.text[in.cursor] = static_cast<char>(ch);
    else
        in.text.insert(in.cursor, 1, static_cast<char>(ch));
    ++in.cursor;
    showChange(in, in.cursor - 1, oldLength);
}

void eraseFrom(LineInput& in, std::size_t at, std::size_t count) {
    const std::size_t oldLength = in.text.size();
    in.text.erase(at, count);
    in.cursor = at;
    showChange(in, at, oldLength);
}

void moveInputCursor(LineInput& in, std::size_t to) {
    in.cursor = to;
    if (in.width > 0)
        showInField(in);
    else
        moveCursorTo(placeBefore(in, to));
}

std::size_t previousWordStart(const LineInput& in) {
    std::size_t i = in.cursor;
    while (i > 0 && !isWordCharacter(static_cast<unsigned char>(in.text[i - 1])))
        --i;
    while (i > 0 && isWordCharacter(static_cast<unsigned char>(in.text[i - 1])))
        --i;
    return i;
}

std::size_t nextWordStart(const LineInput& in) {
    std::size_t i = in.cursor;
    while (i < in.text.size() && isWordCharacter(static_cast<unsigned char>(in.text[i])))
        ++i;
    while (i < in.text.size() && !isWordCharacter(static_cast<unsigned char>(in.text[i])))
        ++i;
    return i;
}

[[noreturn]] void interruptLine(LineInput& in) {
    moveInputCursor(in, in.text.size());
    // A field that holds the mark keeps it, over the end of its text, rather than let it run over
    // what follows the field; after a narrower one the form leaves room.
    constexpr std::string_view mark = "*Unterbrochen*";
    const int fieldEnd = in.start.column + static_cast<int>(in.width);
    if (in.width >= mark.size() && console.screen.column + static_cast<int>(mark.size()) > fieldEnd)
        moveCursorTo(Place{in.start.row, fieldEnd - static_cast<int>(mark.size())});
    printText(std::string(mark));
    interruptRun();
}

// Returns true when the input is complete.
bool applyEdit(LineInput& in, Edit edit) {
    const std::size_t length = in.text.size();
    switch (edit) {
    case Edit::enter:
        // A field stays as it shows, the cursor where it is: the caller writes the value back.
        if (in.width > 0) return true;
        moveInputCursor(in, length);
        putLineEnd(console.screen);
        return true;
    case Edit::eraseAll: eraseFrom(in, 0, length); break;
    case Edit::backspace:
        if (in.cursor > 0)
            eraseFrom(in, in.cursor - 1, 1);
        else if (length > 0)
            eraseFrom(in, 0, 1);
        break;
    case Edit::deleteChar:
        if (in.cursor < length) eraseFrom(in, in.cursor, 1);
        break;
    case Edit::left:
        if (in.cursor > 0) moveInputCursor(in, in.cursor - 1);
        break;
    case Edit::right:
        if (in.cursor < length)
            moveInputCursor(in, in.cursor + 1);
        else
            typeCharacter(in, ' ');
        break;
    case Edit::home: moveInputCursor(in, 0); break;
    case Edit::end: moveInputCursor(in, length); break;
    case Edit::wordLeft: moveInputCursor(in, previousWordStart(in)); break;
    case Edit::wordRight: moveInputCursor(in, nextWordStart(in)); break;
    case Edit::eraseToEnd: eraseFrom(in, in.cursor, length - in.cursor); break;
    case Edit::toggleInsert: in.insertMode = !in.insertMode; break;
    case Edit::tab: {
        // One key: when its blanks do not all fit, none are typed.
        const std::size_t blanks = 8 - in.cursor % 8;
        const std::size_t grown =
            in.insertMode ? length + blanks : std::max(length, in.cursor + blanks);
        if (grown > maxLineLength) {
            soundBell();
            break;
        }
        for (std::size_t i = 0; i < blanks; ++i)
            typeCharacter(in, ' ');
        break;
    }
    case Edit::interrupt: interruptLine(in);
    case Edit::toggleKeyLine: toggleKeyLine(); break;
    }
    return false;
}

// Function-key text is typed before the keyboard is read again.
InputEvent nextLineInput(const LineInput& in) {
    std::string pending;
    if (takePendingText(pending)) return pressed(Key{static_cast<unsigned char>(pending[0]), 0});
    return waitForLineKey(in.insertMode);
}

} // namespace

std::string readLine(const std::string& startText, int fieldWidth) {
    LineInput in;
    in.start = Place{console.screen.row, console.screen.column};
    // The field's cells and the cursor's cell after them stay on the row.
    if (fieldWidth > 0)
        in.width = static_cast<std::size_t>(
            std::max(1, std::min(fieldWidth, screenColumns + 1 - in.start.column)));
    // The text to change stands as if typed, the cursor after it; the limit holds for it too.
    in.text = startText.substr(0, maxLineLength);
    in.cursor = in.text.size();
    showChange(in, 0, 0);
    for (;;) {
        const InputEvent event = nextLineInput(in);
        if (event.kind == InputKind::signal) raiseSignalled(event.signal);
        if (event.kind == InputKind::ctrlBreak) interruptLine(in);
        const Key key = event.key;
        if (const int fKey = functionKeyNumber(key); fKey != 0) {
            const std::string& text = console.softKeys[fKey];
            console.pendingText.insert(console.pendingText.end(), text.begin(), text.end());
        } else if (const EditBinding* binding = bindingFor(key)) {
            if (binding->endsInsert) in.insertMode = false;
            if (applyEdit(in, binding->edit)) return in.text;
        } else if (key.ch >= 32) {
            typeCharacter(in, key.ch);
        } else {
            soundBell(); // other control characters and extended keys
        }
    }
}

} // namespace velmor::console
