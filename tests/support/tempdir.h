// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Real temporary folders for tests, removed afterwards.
#include <string>

struct TempDir {
    std::string path; // absolute Linux path, without a trailing slash
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // Writes a file (creating folders on the way) and returns its full path.
    std::string write(const std::string& relative, const std::string& content) const;
    std::string makeDir(const std::string& relative) const;
    std::string read(const std::string& relative) const; // the whole file, "" when missing
};
