// SPDX-License-Identifier: GPL-3.0-or-later
#include "tempdir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

// Creates a uniquely named folder and deletes it with its contents when the object goes. The other
// methods take paths relative to it, and the two that create something return the full path.
TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "velmor-test-XXXXXX").string();
    // mkdtemp overwrites the X's in this buffer, so pattern then holds the real name.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

TempDir::~TempDir() {
    // Errors go into ec, because an exception leaving a destructor would end the test program.
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable so they can go.
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::end(it);
         it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
}

std::string TempDir::write(const std::string& relative, const std::string& content) const {
    fs::path p = fs::path(path) / relative;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << content;
    return p.string();
}

std::string TempDir::makeDir(const std::string& relative) const {
    fs::path p = fs::path(path) / relative;
    fs::create_directories(p);
    return p.string();
}

std::string TempDir::read(const std::string& relative) const {
    std::ifstream in(fs::path(path) / relative, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
