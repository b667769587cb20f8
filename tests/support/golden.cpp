// SPDX-License-Identifier: GPL-3.0-or-later
#include "golden.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

// Locates golden files under the tests' source folder and reads them unchanged.
std::filesystem::path goldenPath(const std::string& folder, const std::string& name) {
    return std::filesystem::path(VELMOR_TESTS_DIR) / folder / "golden" / name;
}

std::string readGolden(const std::string& folder, const std::string& name) {
    const std::filesystem::path path = goldenPath(folder, name);
    // Binary mode keeps CR LF as it is.
    std::ifstream in(path, std::ios::binary);
    // ADD_FAILURE does not return; the failed stream then yields "".
    if (!in) ADD_FAILURE() << "golden file " << path << " is missing";
    return std::string(std::istreambuf_iterator<char>(in), {});
}
