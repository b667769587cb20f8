// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes Velmor writes to the terminal over a fixed session, against the least any terminal
// program could write for the same screens (the glyphs of the cells that changed between two key
// waits) and against repainting all 2,000 cells at every key wait.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "platform/cp437.h"

namespace {

std::size_t glyphBytes(const Cell& cell) {
    std::string utf8;
    const char32_t glyph = glyphForByte(cell.ch);
    appendUtf8(utf8, glyph == 0 ? U' ' : glyph);
    return utf8.size();
}

// The terminal starts blank in its default colours.
Screen blankTerminal() {
    Screen s;
    for (auto& row : s.cells)
        row.fill(Cell{' ', 7, 0});
    return s;
}

struct Floors {
    std::size_t changed = 0; // glyph bytes of changed cells, summed
    std::size_t full = 0;    // glyph bytes of every cell at every refresh
};

Floors floorsOf(const std::vector<Screen>& screens) {
    Floors f;
    Screen previous = blankTerminal();
    for (const Screen& screen : screens) {
        for (int row = 1; row <= screenRows; ++row)
            for (int column = 1; column <= screenColumns; ++column) {
                const Cell& cell = cellAt(screen, row, column);
                const std::size_t bytes = glyphBytes(cell);
                f.full += bytes;
                if (!(cell == cellAt(previous, row, column))) f.changed += bytes;
            }
        previous = screen;
    }
    return f;
}

bool showsModel(PtySession& s, const Screen& model) {
    const std::string wanted = modelGlyphs(model);
    return waitUntil(
        s, [&wanted](const PtySession& session) { return ptyGlyphs(session) == wanted; },
        std::chrono::seconds(3));
}

} // namespace

int main(int argc, char** argv) {
    const std::string binary = argc > 1 ? argv[1] : programFolder() + "/../velmor";
    ScratchDrive drive;
    useDrive(drive.root);
    const TypedSession session = standardSession();
    const std::vector<Screen> screens = keyWaitScreens(session.keys);
    const Floors floors = floorsOf(screens);

    PtySession s;
    startVelmor(s, drive, binary);
    std::size_t matched = showsModel(s, screens[0]) ? 1 : 0;
    waitForQuiet(s, std::chrono::milliseconds(30));
    std::vector<double> characterBytes;
    for (std::size_t k = 0; k < session.keys.size(); ++k) {
        const std::size_t before = s.output.size();
        sendBytes(s, session.bytes[k]);
        if (k + 1 == session.keys.size()) break;
        matched += showsModel(s, screens[k + 1]) ? 1 : 0;
        waitForQuiet(s, std::chrono::milliseconds(20));
        if (session.keys[k].key.ch >= 32)
            characterBytes.push_back(static_cast<double>(s.output.size() - before));
    }
    const bool exited = waitForExit(s);
    matched += exited && ptyGlyphs(s) == modelGlyphs(screens.back()) ? 1 : 0;

    const double total = static_cast<double>(s.output.size());
    std::printf("terminal output: %zu key waits, %zu of %zu screens as the model has them%s\n",
                session.keys.size(), matched, screens.size(),
                exited ? "" : " (the program did not end)");
    std::printf("  bytes written        %10.0f\n", total);
    std::printf("  floor (changed glyphs) %8zu   bytes/floor        %5.2f x  (aim <= 1.3)\n",
                floors.changed, total / static_cast<double>(floors.changed));
    std::printf("  full repaints        %10zu   bytes/full repaint %5.2f x\n", floors.full,
                total / static_cast<double>(floors.full));
    std::printf("  one typed character  %10.0f bytes median, %.0f max over %zu characters "
                "(aim <= 10)\n",
                median(characterBytes),
                characterBytes.empty()
                    ? 0.0
                    : *std::max_element(characterBytes.begin(), characterBytes.end()),
                characterBytes.size());
    return 0;
}
