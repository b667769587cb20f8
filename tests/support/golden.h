// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Golden files: the expected screens and scripts kept beside the tests, in tests/<folder>/golden.
#include <filesystem>
#include <string>

// Found through the source folder CMake names, not __FILE__, which a packager's build maps to ".".
std::filesystem::path goldenPath(const std::string& folder, const std::string& name);

// The file's bytes. A missing file fails the test that asked, instead of comparing with "".
std::string readGolden(const std::string& folder, const std::string& name);
