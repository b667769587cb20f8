// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes Velmor writes to the terminal over a fixed session, against the least any terminal
// program could write for the same screens (the glyphs of the cells that changed between two key
// waits) and against repainting all 2,000 cells at every key wait.
#include <algorithm>
#include <cstdio>
#include <string>
#include <sys/types.h>
#include <vector>

#include "bench_support.h"
#include "platform/cp437.h"

using namespace velmor::platform;
using namespace velmor::console;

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

bool showsModel(PtySession& s, const Screen& model);

// Write system calls the process has made so far (/proc/PID/io "syscw"); -1 when unreadable.
long writeCalls(pid_t pid) {
    std::FILE* io = std::fopen(("/proc/" + std::to_string(pid) + "/io").c_str(), "r");
    if (io == nullptr) return -1;
    long calls = -1;
    char line[128];
    while (std::fgets(line, sizeof line, io) != nullptr)
        if (std::sscanf(line, "syscw: %ld", &calls) == 1) break;
    std::fclose(io);
    return calls;
}

struct Burst {
    long updates = -1;     // terminal writes while the burst was handled
    std::size_t bytes = 0; // bytes they wrote
};

// "Q0BOX" and Enter arriving in one read at the first field; nothing else writes meanwhile (the
// mailbox is only looked up), so every write call is an update of the terminal.
Burst typeBurst(const ScratchDrive& drive, const std::string& binary, const Screen& form) {
    PtySession s;
    startVelmor(s, drive, binary);
    Burst burst;
    (void)showsModel(s, form);
    waitForQuiet(s, std::chrono::milliseconds(200)); // the form is up, the first field waits
    const long before = writeCalls(s.pid);
    const std::size_t bytesBefore = s.output.size();
    sendBytes(s, "Q0BOX\r");
    waitForQuiet(s, std::chrono::milliseconds(100));
    const long after = writeCalls(s.pid);
    if (before >= 0 && after >= 0) burst.updates = after - before;
    burst.bytes = s.output.size() - bytesBefore;
    return burst;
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
    const std::size_t firstFormBytes = s.output.size();
    const std::size_t firstFormFloor = floorsOf({screens[0]}).changed;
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
    const Burst burst = typeBurst(drive, binary, screens[0]);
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
    std::printf("  first form           %10zu   floor %zu            %5.2f x  (aim <= 1.05)\n",
                firstFormBytes, firstFormFloor,
                static_cast<double>(firstFormBytes) / static_cast<double>(firstFormFloor));
    std::printf("  one typed character  %10.0f bytes median, %.0f max over %zu characters "
                "(aim <= 2)\n",
                median(characterBytes),
                characterBytes.empty()
                    ? 0.0
                    : *std::max_element(characterBytes.begin(), characterBytes.end()),
                characterBytes.size());
    std::printf("  \"Q0BOX\"+Enter in one read %4ld updates, %zu bytes  (aim: 1 update)\n",
                burst.updates, burst.bytes);
    return 0;
}
