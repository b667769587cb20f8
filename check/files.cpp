// SPDX-License-Identifier: GPL-3.0-or-later
#include "check/files.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "check/reader.h"
#include "platform/retrying.h"

namespace velmor::check {
using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;

namespace {

FileFacts lookAt(const std::string& dosPath, FolderIndex& folders) {
    FileFacts facts;
    if (!hasDosName(dosPath) || mapLinuxPath(dosPath, facts.linuxPath, folders) != 0) {
        facts.linuxPath.clear();
        return facts;
    }
    struct stat info {};
    if (stat(facts.linuxPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return facts;
    facts.size = static_cast<std::uint64_t>(info.st_size);
    // SP opens it as this user does.
    facts.state =
        access(facts.linuxPath.c_str(), R_OK) == 0 ? FileState::there : FileState::unreadable;
    return facts;
}

// Opened for reading only where it is an ordinary file: a FIFO swapped in meanwhile must not
// hold the check up. -1 otherwise.
int openOrdinaryFile(const std::string& linuxPath) {
    int fd = openRetrying(linuxPath, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat info {};
    if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// Reads the text once, no further than the size it had when it was looked at and no further
// than its findings can change; a file that fails to read counts as unreadable. The first bytes,
// as many as a 7PLUS part can have, are checked as a part where they hold one.
void scanText(FileFacts& facts) {
    facts.scanned = true;
    facts.text = std::make_unique<TextScan>();
    TextScan& text = *facts.text;
    const int fd = openOrdinaryFile(facts.linuxPath);
    if (fd < 0) {
        facts.state = FileState::unreadable;
        return;
    }
    static std::vector<char> buffer(64 * 1024);
    std::string head; // up to one byte more than a part
    std::uint64_t left = facts.size;
    while (left > 0 && (!textScanSettled(text) || head.size() <= sevenPlusPartBytesMax)) {
        try {
            stopIfAsked();
        } catch (...) {
            close(fd);
            throw;
        }
        const ssize_t n =
            readRetrying(fd, buffer.data(), std::min<std::uint64_t>(buffer.size(), left));
        if (n < 0) facts.state = FileState::unreadable;
        if (n <= 0) break;
        const auto got = static_cast<std::size_t>(n);
        // Once settled, the text rules need no more: the rest is read for a 7PLUS part only.
        if (!textScanSettled(text)) scanTextBytes(text, buffer.data(), got);
        head.append(buffer.data(), std::min(got, sevenPlusPartBytesMax + 1 - head.size()));
        left -= got;
    }
    close(fd);
    // A last line without a line end is a line too.
    if (!textScanSettled(text)) finishTextScan(text);
    // A part is what the decoder finds one in, and every file named as one: without a header
    // found, the decoder reads none of it. A long text that only quotes a header further down
    // is a text.
    PartCheck part = checkSevenPlusPart(head);
    const bool named = sevenPlusPartFromName(facts.linuxPath) > 0;
    const bool quoted = head.size() > sevenPlusPartBytesMax &&
                        !looksLikeSevenPlus(std::string_view(head).substr(0, 1024));
    if (named || (part.isPart && !quoted))
        facts.sevenPlus = std::make_unique<SevenPlusFacts>(SevenPlusFacts{std::move(part), {}});
}

// A binary's first KiB, for a 7PLUS header: a real binary is read no further.
void peekAtBinary(FileFacts& facts) {
    facts.peeked = true;
    const int fd = openOrdinaryFile(facts.linuxPath);
    if (fd < 0) return;
    char first[1024];
    std::size_t got = 0;
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof first, facts.size));
    while (got < wanted) {
        const ssize_t n = readRetrying(fd, first + got, wanted - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    facts.sevenPlusAsBinary = looksLikeSevenPlus(std::string_view(first, got));
}

} // namespace

bool hasDosName(std::string_view dosPath) {
    const std::size_t name = dosPath.find_last_of("\\/:");
    const std::string_view last =
        name == std::string_view::npos ? dosPath : dosPath.substr(name + 1);
    const std::size_t dot = last.find('.');
    return dot == std::string_view::npos || last.size() - dot - 1 <= 3;
}

CheckedFile& fileOf(CheckedFiles& files, std::string_view dosPath, bool asText) {
    auto known = files.byPath.find(dosPath);
    if (known == files.byPath.end()) {
        // A look may read a folder of 100,000 names.
        stopIfAsked();
        const std::string path(dosPath);
        files.files.push_back(CheckedFile{lookAt(path, files.folders), {}, {}, nullptr});
        known = files.byPath.emplace(path, files.files.size() - 1).first;
        files.files.back().dosPath = &known->first;
    }
    const std::size_t at = known->second;
    CheckedFile& file = files.files[at];
    if (file.facts.state == FileState::there) {
        if (asText && !file.facts.scanned) scanText(file.facts);
        if (!asText && !file.facts.peeked) peekAtBinary(file.facts);
    }
    return file;
}

} // namespace velmor::check
