// SPDX-License-Identifier: GPL-3.0-or-later
// CPU used while Velmor waits for a key: in line input and in the file picker. Waiting blocks, so
// the floor is no tick at all.
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

#include "bench_support.h"

using namespace velmor::platform;
using namespace velmor::console;

namespace {

constexpr auto idleTime = std::chrono::seconds(5);

struct Idle {
    long ticks = 0;    // CPU clock ticks used
    long switches = 0; // times it was switched out: each wake-up counts
};

Idle measureIdle(PtySession& s) {
    waitForQuiet(s, std::chrono::milliseconds(100));
    const long ticks = cpuTicks(s.pid), switches = contextSwitches(s.pid);
    std::this_thread::sleep_for(idleTime);
    return Idle{cpuTicks(s.pid) - ticks, contextSwitches(s.pid) - switches};
}

void typeAnswer(PtySession& s, const std::string& text) {
    sendBytes(s, text + "\r");
    waitForQuiet(s, std::chrono::milliseconds(30));
}

} // namespace

int main(int argc, char** argv) {
    const std::string binary = argc > 1 ? argv[1] : programFolder() + "/../velmor";
    ScratchDrive drive;
    PtySession s;
    startVelmor(s, drive, binary);
    if (!waitForText(s, "Box: _")) {
        std::fprintf(stderr, "the form did not appear\n");
        return 1;
    }
    const Idle lineInput = measureIdle(s);
    for (const char* answer : {"Q0BOX", "Q0ABC", "", "ALLE", ""})
        typeAnswer(s, answer);
    sendBytes(s, "\r"); // an empty file name opens the picker
    if (!waitForText(s, "NEWS.TXT")) {
        std::fprintf(stderr, "the picker did not open\n");
        return 1;
    }
    const Idle picker = measureIdle(s);
    std::printf("idle: CPU ticks and wake-ups in %lld s (%ld ticks a second; floor 0, aim 0)\n",
                static_cast<long long>(idleTime.count()), sysconf(_SC_CLK_TCK));
    std::printf("  waiting in line input  %4ld ticks %4ld wake-ups\n", lineInput.ticks,
                lineInput.switches);
    std::printf("  waiting in the picker  %4ld ticks %4ld wake-ups\n", picker.ticks,
                picker.switches);
    return 0;
}
