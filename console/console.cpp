#include "console/console.h"

#include <array>
#include <cstdio>
#include <deque>

#include "console/terminal.h"
#include "platform/error.h"

namespace {

enum class Mode { closed, headless, terminal };

constexpr int softKeyCount = 12; // F1-F12; only F1-F10 can be assigned
constexpr std::size_t softKeyLength = 15;

struct KeyLine {
    bool shown = false;                    // the Ctrl+T line is on row 25
    std::array<Cell, screenColumns> saved; // row 25 as it was before
    std::array<Cell, screenColumns> drawn; // the line as drawn
};

struct Console {
    Mode mode = Mode::closed;                           // where keys come from
    Screen screen;                                      // the model every print changes
    std::vector<InputEvent> keys;                       // headless keys
    std::size_t nextKey = 0;                            // headless keys read so far
    std::array<std::string, softKeyCount + 1> softKeys; // [1]-[12]
    std::deque<unsigned char> pendingText;              // function-key text still to deliver
    int bells = 0;                                      // bells sounded
    CalendarDate today;                                 // headless date
    KeyLine keyLine;                                    // Ctrl+T line
};

Console console;

void resetConsole(Mode mode) {
    console = Console{};
    console.mode = mode;
}

void soundBell() {
    ++console.bells;
    if (console.mode == Mode::terminal) soundTerminalBell();
}

// Row 25 is cleared by clearScreen and by code 12; the key line goes with it.
void forgetKeyLine() {
    console.keyLine.shown = false;
}

} // namespace

// --- Opening and closing ---------------------------------------------------------------------

std::vector<InputEvent> typedKeys(const std::string& text) {
    std::vector<InputEvent> events;
    for (char c : text) {
        const auto ch = static_cast<unsigned char>(c);
        Key key{ch, 0};
        for (const Key& named : {keyEnter, keyEsc, keyBackspace, keyTab, keyCtrlC, keyCtrlT})
            if (named.ch == ch) key = named;
        events.push_back(pressed(key));
    }
    return events;
}

void openHeadlessConsole(const std::vector<InputEvent>& keys, CalendarDate today) {
    closeConsole();
    resetConsole(Mode::headless);
    console.keys = keys;
    console.today = today;
}

bool openTerminalConsole(std::string& problem) {
    closeConsole();
    if (!startTerminal(problem)) return false;
    resetConsole(Mode::terminal);
    return true;
}

void closeConsole() {
    if (console.mode == Mode::terminal) {
        showScreen(console.screen, false, false);
        stopTerminal();
    }
    // The last screen stays readable for whoever inspects it afterwards.
    console.mode = Mode::closed;
}

// --- Output ----------------------------------------------------------------------------------

void setColor(int fg, int bg) {
    if (fg < 0 || fg > 31 || bg < 0 || bg > 15) raiseError(5, "set color");
    console.screen.fg = fg;
    console.screen.bg = bg;
}

void setCursor(int row, int column) {
    if (row < 1 || row > screenRows || column < 1 || column > screenColumns)
        raiseError(5, "set cursor");
    console.screen.row = row;
    console.screen.column = column;
}

void clearScreen() {
    blankScreen(console.screen);
    forgetKeyLine();
}

void printText(const std::string& text) {
    const int bells = putText(console.screen, text);
    if (text.find('\x0c') != std::string::npos) forgetKeyLine();
    for (int i = 0; i < bells; ++i)
        soundBell();
}

void printLine(const std::string& text) {
    printText(text);
    putLineEnd(console.screen);
}

void printNumber(int number) {
    if (number < -32768 || number > 32767) raiseError(5, "print number");
    char text[48];
    std::snprintf(text, sizeof text, "%c%d ", number < 0 ? '-' : ' ',
                  number < 0 ? -number : number);
    printText(text);
}

void assignSoftKey(int key, const std::string& text) {
    if (key < 1 || key > 10) raiseError(5, "assign soft key");
    console.softKeys[key] = text.substr(0, softKeyLength);
}

std::string currentDate() {
    const CalendarDate date = console.mode == Mode::terminal ? todayDate() : console.today;
    char text[48];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", date.month, date.day, date.year);
    return text;
}

// --- Inspection ------------------------------------------------------------------------------

const Screen& consoleScreen() {
    return console.screen;
}
int bellCount() {
    return console.bells;
}
std::size_t keysLeft() {
    return console.keys.size() - console.nextKey;
}
