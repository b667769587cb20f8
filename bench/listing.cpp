// SPDX-License-Identifier: GPL-3.0-or-later
// listDirectory on a folder of 100,000 files, against reading the 246 directory entries it needs
// with plain readdir. The listing stops once it has its names, so the folder's size should not
// show.
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "bench_support.h"
#include "files/files.h"

namespace {

constexpr int fileCount = 100'000;
constexpr int rounds = 300;

std::size_t readEntries(const std::string& folder, std::size_t wanted) {
    DIR* dir = opendir(folder.c_str());
    std::size_t n = 0;
    while (n < wanted && readdir(dir) != nullptr)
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
        entries = readEntries(folder, maxListedFiles);
        peer.push_back(secondsSince(start));
    }
    const double l = median(listing), p = median(peer);
    std::printf("listing: %d files, median of %d rounds, %d cells listed\n", fileCount, rounds,
                state.listing.listLength);
    std::printf("  listDirectory          %8.1f us\n", l * 1e6);
    std::printf("  readdir of %3zu entries %8.1f us   listing/readdir %5.2f x  (aim <= 2)\n",
                entries, p * 1e6, l / p);
    return 0;
}
