// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

struct Scratch {
    std::string path; // the folder
    Scratch() {
        // mkdtemp replaces the X characters in place, so it needs a writable string that holds the
        // real path only afterwards.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velmor-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        path = pattern;
    }
    ~Scratch() {
        // With an error code remove_all reports failure instead of throwing, which in a destructor
        // would end the process.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

} // namespace

const std::string& scratchFolder() {
    static Scratch scratch;
    return scratch.path;
}

void writeWholeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Flushing before the check brings a failed open or write to light here.
    check(static_cast<bool>(out.flush()), "scratch file written");
}

void check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}
