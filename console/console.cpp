// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/console.h"

#include <cstdio>

#include "console/console_private.h"
#include "console/terminal.h"
#include "platform/error.h"
#include "platform/termination.h"

namespace velmor::console {
using namespace velmor::core;
using namespace velmor::platform;

Console console;

void soundBell() {
    ++console.bells;
    if (console.mode == ConsoleMode::terminal) soundTerminalBell();
}

int functionKeyNumber(Key key) {
    if (key.ch != 0) return 0;
    if (key.scan >= scan::f1 && key.scan <= scan::f10) return key.scan - scan::f1 + 1;
    if (key.scan == scan::f11) return 11;
    if (key.scan == scan::f12) return 12;
    return 0;
}

bool takePendingText(std::string& result) {
    if (console.pendingText.empty()) return false;
    result = std::string(1, static_cast<char>(console.pendingText.front()));
    console.pendingText.pop_front();
    return true;
}

namespace {

constexpr std::size_t softKeyLength = 15;

void resetConsole(ConsoleMode mode) {
    console = Console{};
    console.mode = mode;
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
    resetConsole(ConsoleMode::headless);
    console.keys = keys;
    console.today = today;
}

bool openTerminalConsole(std::string& problem) {
    closeConsole();
    if (!startTerminal(problem)) return false;
    resetConsole(ConsoleMode::terminal);
    setTerminationLook(checkForTermination);
    return true;
}

void closeConsole() {
    if (console.mode == ConsoleMode::terminal) {
        setTerminationLook(nullptr);
        showScreen(console.screen, false, false);
        stopTerminal();
    }
    // The last screen stays readable for whoever inspects it afterwards.
    console.mode = ConsoleMode::closed;
}

void presentScreen() {
    if (console.mode == ConsoleMode::terminal) showScreen(console.screen, false, false);
}

void startBusyWork() {
    if (console.mode == ConsoleMode::terminal) restartBusyFrame();
}

void spendInterrupt() {
    forgetInterrupt();
    if (console.mode == ConsoleMode::terminal) dropKeysUpToInterrupt();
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

void printGlyphs(const std::string& text) {
    putGlyphText(console.screen, text);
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
    const CalendarDate date = console.mode == ConsoleMode::terminal ? todayDate() : console.today;
    char text[48];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", date.month, date.day, date.year);
    return text;
}

void checkForTermination() {
    if (console.mode != ConsoleMode::terminal) return;
    serveJobControl(console.screen);
    raiseIfTerminated();
    if (interruptTyped()) {
        recordInterrupt(); // the run ends: from here on no write waits long for a frozen terminal
        raiseInterrupt();
    }
    showScreenWhileBusy(console.screen);
}

// --- Keys ------------------------------------------------------------------------------------

namespace {

// Headless keys, in order; false when they have run out.
bool takeHeadlessKey(InputEvent& event) {
    if (console.nextKey >= console.keys.size()) return false;
    event = console.keys[console.nextKey++];
    return true;
}

// Blocks for the next event. The screen is presented only here, so prints cost nothing until a
// key is awaited, and only once the keys already typed are handled: a burst of typeahead ("Q0BOX"
// and Enter in one read) is one update. Headless keys running out count as Ctrl+Break.
InputEvent waitForInput(bool cursorVisible, bool insertMode, bool parkAtCursor = false) {
    if (console.mode == ConsoleMode::terminal) {
        if (!terminalInputWaiting())
            showScreen(console.screen, cursorVisible, insertMode, parkAtCursor);
        return waitTerminalInput();
    }
    InputEvent event;
    if (!takeHeadlessKey(event)) event.kind = InputKind::ctrlBreak;
    return event;
}

bool pollForInput(InputEvent& event) {
    if (console.mode == ConsoleMode::terminal) {
        if (!terminalInputWaiting()) showScreen(console.screen, false, false);
        return pollTerminalInput(event);
    }
    return takeHeadlessKey(event);
}

// What pollKey and waitKey return for an event; false for an event without a result.
bool keyResult(const InputEvent& event, std::string& result) {
    if (event.kind == InputKind::signal) raiseSignalled(event.signal);
    if (event.kind == InputKind::ctrlBreak) return false;
    const Key key = event.key;
    if (key.ch != 0) {
        result = std::string(1, static_cast<char>(key.ch));
        return true;
    }
    const int fKey = functionKeyNumber(key);
    if (fKey != 0 && !console.softKeys[fKey].empty()) {
        const std::string& text = console.softKeys[fKey];
        console.pendingText.insert(console.pendingText.end(), text.begin() + 1, text.end());
        result = text.substr(0, 1);
        return true;
    }
    result = std::string{'\0', static_cast<char>(key.scan)};
    return true;
}

} // namespace

InputEvent waitForLineKey(bool insertMode) {
    return waitForInput(true, insertMode);
}

std::string pollKey() {
    std::string result;
    if (takePendingText(result)) return result;
    InputEvent event;
    while (pollForInput(event))
        if (keyResult(event, result)) return result;
    return "";
}

void interruptRun() {
    if (console.mode == ConsoleMode::terminal) recordInterrupt();
    raiseInterrupt();
}

std::string waitKey() {
    std::string result;
    for (;;) {
        if (!takePendingText(result)) {
            InputEvent event;
            if (console.mode == ConsoleMode::terminal)
                event = waitForInput(false, false, true);
            else if (!takeHeadlessKey(event))
                raiseInterrupt(); // nobody can type more: the run ends as on Ctrl+Break
            // Waiting for a key is where the operator stops a run, as in line input.
            if (event.kind == InputKind::ctrlBreak) interruptRun();
            if (!keyResult(event, result)) continue;
        }
        if (result == std::string(1, static_cast<char>(keyCtrlC.ch))) interruptRun();
        return result;
    }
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

} // namespace velmor::console
