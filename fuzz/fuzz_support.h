// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared by the fuzz targets: a scratch folder per process, files written from fuzz input, and
// invariant checks that abort so libFuzzer keeps the input.
#include <cstddef>
#include <cstdint>
#include <string>

// An empty folder of this process (absolute, no trailing slash), removed when the process ends.
const std::string& scratchFolder();

// Writes `content` to `path`, replacing what was there.
void writeWholeFile(const std::string& path, const std::string& content);

// Aborts with `what` on standard error when `holds` is false.
void check(bool holds, const char* what);

inline std::string inputText(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}
