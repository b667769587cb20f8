// SPDX-License-Identifier: GPL-3.0-or-later
// Exercises the terminal console for the end-to-end tests:
//   console_probe glyphs [cursor|insert]  shows probeGlyphScreen, ends on a key
//   console_probe keys                    logs every key as "ch.scan", Ctrl+X ends
//   console_probe line                    reads a line with readLine and prints it back
// A termination signal ends it with 128 + the signal, Ctrl+Break in line input with 130.
#include <cstdio>
#include <string>

#include "console/console.h"
#include "console/terminal.h"
#include "platform/error.h"
#include "probe_screens.h"

using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::console;

namespace {

int stopWith(int status) {
    stopTerminal();
    return status;
}

int showGlyphs(bool cursor, bool insert) {
    const Screen screen = probeGlyphScreen();
    for (;;) {
        showScreen(screen, cursor, insert);
        const InputEvent event = waitTerminalInput();
        if (event.kind == InputKind::signal) return stopWith(128 + event.signal);
        if (event.kind == InputKind::key) return stopWith(0);
    }
}

std::string describeEvent(const InputEvent& event) {
    if (event.kind == InputKind::ctrlBreak) return "BRK ";
    return std::to_string(event.key.ch) + "." + std::to_string(event.key.scan) + " ";
}

// The first event is waited for, the ones behind it are polled: both paths hand out keys.
int logKeys() {
    Screen screen;
    int count = 0;
    std::string log;
    for (;;) {
        blankScreen(screen);
        const std::string title = "Tasten: " + std::to_string(count);
        putText(screen, title);
        screen.row = 3;
        screen.column = 1;
        putText(screen, log);
        showScreen(screen, false, false);
        InputEvent event = waitTerminalInput();
        do {
            if (event.kind == InputKind::signal) return stopWith(128 + event.signal);
            if (event.kind == InputKind::key && event.key == Key{24, 45}) return stopWith(0);
            log += describeEvent(event);
            ++count;
        } while (pollTerminalInput(event));
    }
}

int echoLine() {
    std::string problem;
    if (!openTerminalConsole(problem)) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    try {
        setColor(7, 0);
        clearScreen();
        setColor(15, 1);
        setCursor(2, 1);
        printText("Eingabe: ");
        const std::string text = readLine();
        setColor(14, 1);
        printLine("[" + text + "]");
        closeConsole();
        return 0;
    } catch (const RunError& error) {
        closeConsole();
        if (error.ending == Ending::interrupted) return 130;
        if (error.ending == Ending::signalled) return 128 + error.code;
        return 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const std::string option = argc > 2 ? argv[2] : "";
    if (mode == "line") return echoLine();
    std::string problem;
    if (mode != "glyphs" && mode != "keys") {
        std::fprintf(stderr, "usage: console_probe glyphs [cursor|insert] | keys | line\n");
        return 2;
    }
    if (!startTerminal(problem)) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    if (mode == "keys") return logKeys();
    return showGlyphs(option == "cursor" || option == "insert", option == "insert");
}
