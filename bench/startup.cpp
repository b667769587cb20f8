// SPDX-License-Identifier: GPL-3.0-or-later
// Time from exec to the form fully drawn in a pseudo-terminal, against a bare curses program that
// only starts, refreshes and ends (exec to exit). Medians of interleaved runs.
#include <cstdio>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "bench_support.h"

using namespace velmor::platform;
using namespace velmor::console;

namespace {

constexpr int runs = 21;

struct VelmorStart {
    double firstOutput = 0; // seconds from exec to the first byte on the terminal
    double formDrawn = 0;   // ... to the whole form
};

// Output is only collected, with the time it came, until the program falls quiet at its first
// key wait; the terminal emulation runs afterwards, so its cost does not count as Velmor's.
VelmorStart velmorStart(const ScratchDrive& drive, const std::string& binary,
                        const std::string& form) {
    PtySession s;
    const Clock::time_point start = Clock::now();
    startVelmor(s, drive, binary);
    std::vector<std::pair<double, std::string>> chunks;
    pollfd fd{s.master, POLLIN, 0};
    for (int wait = 2000; poll(&fd, 1, wait) > 0 && (fd.revents & POLLIN) != 0; wait = 50) {
        char buffer[65536];
        const ssize_t n = read(s.master, buffer, sizeof buffer);
        if (n <= 0) break;
        chunks.emplace_back(secondsSince(start), std::string(buffer, static_cast<std::size_t>(n)));
    }
    VelmorStart times;
    times.firstOutput = chunks.empty() ? 0 : chunks.front().first;
    for (const auto& [when, bytes] : chunks) {
        vterm_input_write(s.vt, bytes.data(), bytes.size());
        if (ptyGlyphs(s) == form) {
            times.formDrawn = when;
            return times;
        }
    }
    std::fprintf(stderr, "the form did not appear\n");
    std::exit(1);
}

double bareStart(const std::string& bare, bool withLocale) {
    PtySession s;
    PtyOptions options;
    options.program = bare;
    if (withLocale) options.args = {"--locale"};
    std::string problem;
    const Clock::time_point start = Clock::now();
    if (!startSession(s, options, problem)) {
        std::fprintf(stderr, "the bare curses program did not start: %s\n", problem.c_str());
        std::exit(1);
    }
    // Its few hundred bytes fit the pty's buffer, so it can end without being read; waiting for
    // the exit itself avoids the harness's polling steps.
    waitpid(s.pid, &s.status, 0);
    const double seconds = secondsSince(start);
    s.exited = true;
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    const std::string binary = argc > 1 ? argv[1] : programFolder() + "/../velmor";
    const std::string bare = programFolder() + "/bench_bare_curses";
    const std::string bareCxx = programFolder() + "/bench_bare_curses_cxx";
    ScratchDrive drive;
    useDrive(drive.root);
    // The form as the model has it at the first key wait.
    const std::string form = modelGlyphs(screenAtKeyWait({}, 0));
    std::vector<double> drawn, firstOutput, peer, peerWithLocale, peerCxx;
    for (int i = 0; i < runs; ++i) {
        const VelmorStart times = velmorStart(drive, binary, form);
        drawn.push_back(times.formDrawn);
        firstOutput.push_back(times.firstOutput);
        peer.push_back(bareStart(bare, false));
        peerWithLocale.push_back(bareStart(bare, true));
        peerCxx.push_back(bareStart(bareCxx, true));
    }
    const double v = median(drawn), b = median(peer), bl = median(peerWithLocale);
    std::printf("start-up: median of %d runs from exec\n", runs);
    std::printf("  Velmor, form drawn     %7.2f ms (first output after %.2f ms)\n", v * 1000,
                median(firstOutput) * 1000);
    const double bc = median(peerCxx);
    std::printf("  bare curses program    %7.2f ms   Velmor/bare %5.2f x\n", b * 1000, v / b);
    std::printf("  ... taking the locale  %7.2f ms   Velmor/bare %5.2f x\n", bl * 1000, v / bl);
    std::printf("  ... and libstdc++      %7.2f ms   Velmor/bare %5.2f x  (aim <= 1.2)\n",
                bc * 1000, v / bc);
    return 0;
}
