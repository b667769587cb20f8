// SPDX-License-Identifier: GPL-3.0-or-later
// listDirectory on a folder of 100,000 files, against reading every entry with plain readdir. A
// folder comes in hash order, so the sorted listing must see every entry; what it does with
// them on top of that should stay small.
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "bench_support.h"
#include "files/files.h"

using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;
using namespace velmor::console;
using namespace velmor::files;

namespace {

constexpr int fileCount = 100'000;
constexpr int rounds = 60; // each round reads the whole folder twice

std::size_t readEntries(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    std::size_t n = 0;
    while (readdir(dir) != nullptr)
        ++n;
    closedir(dir);
    return n;
}

} // namespace

int main(int, char**) {
    ScratchDrive drive;
    useDrive(drive.root);
    const std::string folder = drive.root + "/MANY";
    mkdir(folder.c_str(), 0755);
    for (int i = 0; i < fileCount; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/F%07d.TXT", i);
        const int fd = open((folder + name).c_str(), O_CREAT | O_WRONLY, 0644);
        if (fd < 0) {
            std::perror("creating the files");
            return 1;
        }
        close(fd);
    }

    RunState state;
    state.workDir = "C:\\MANY\\";
    std::vector<double> listing, peer;
    std::size_t entries = 0;
    for (int round = 0; round < rounds; ++round) {
        Clock::time_point start = Clock::now();
        listDirectory(state);
        listing.push_back(secondsSince(start));
        start = Clock::now();
        entries = readEntries(folder);
        peer.push_back(secondsSince(start));
    }
    const double l = median(listing), p = median(peer);
    std::printf("listing: %d files, median of %d rounds, %d cells listed\n", fileCount, rounds,
                state.listing.listLength);
    std::printf("  listDirectory          %8.1f us\n", l * 1e6);
    std::printf("  readdir of %zu entries %8.1f us   listing/readdir %5.2f x  (aim <= 2)\n",
                entries, p * 1e6, l / p);
    return 0;
}
