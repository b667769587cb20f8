// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/textfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/error.h"
#include "platform/paths.h"
#include "platform/retrying.h"
#include "platform/termination.h"

namespace velmor::platform {
using namespace velmor::core;

namespace {

constexpr std::size_t readBlock = 64 * 1024;
constexpr char endOfText = 0x1A; // Ctrl+Z, as DOS editors and COPY CON leave it

bool parentIsDirectory(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    std::size_t slash = path.rfind('/');
    std::string parent = slash == std::string::npos ? "."
                         : slash == 0               ? "/"
                                                    : path.substr(0, slash);
    struct stat st;
    return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Appends one block; false at the end of the data. Consumed bytes go first, so the buffer never
// holds much more than one line and one block. A Ctrl+Z ends the data: what follows it is dropped
// and never read.
bool readMore(TextReader& reader) {
    if (reader.fd < 0 || reader.endOfData) return false;
    // A big file takes a while; a termination signal or Ctrl+Break must not wait for its end.
    raiseIfTerminated();
    reader.buffer.erase(0, reader.pos);
    reader.pos = 0;
    std::size_t kept = reader.buffer.size();
    reader.buffer.resize(kept + readBlock);
    const ssize_t n = readRetrying(reader.fd, reader.buffer.data() + kept, readBlock);
    if (n < 0) {
        int err = errno;
        reader.buffer.resize(kept);
        raiseErrno(err, "read line", reader.dosPath);
    }
    std::size_t got = static_cast<std::size_t>(n);
    const char* fresh = reader.buffer.data() + kept;
    if (const void* stop = std::memchr(fresh, endOfText, got)) {
        got = static_cast<std::size_t>(static_cast<const char*>(stop) - fresh);
        reader.endOfData = true;
    }
    reader.buffer.resize(kept + got);
    if (n == 0) reader.endOfData = true;
    return got > 0;
}

} // namespace

int tryOpenTextReader(TextReader& reader, const std::string& dosPath) {
    closeTextReader(reader);
    reader.endOfData = false;
    reader.dosPath = dosPath;
    std::string linuxPath;
    if (const int code = mapLinuxPath(dosPath, linuxPath)) return code;
    // Only an ordinary file has an end that a read reaches: a FIFO, a terminal or a socket can
    // keep a read waiting, a device such as /dev/urandom never ends. Such a name is refused
    // without opening it, since opening a device may do something of its own.
    struct stat st;
    if (stat(linuxPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return 75;
    // Non-blocking, so that not even the open can wait when the name changes in between.
    const int fd = openRetrying(linuxPath, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int err = errno;
        // ENOENT alone cannot tell a missing file from a missing directory on the way.
        if (err == ENOENT && !parentIsDirectory(linuxPath)) return 76;
        return errorCodeForErrno(err);
    }
    const int code = fstat(fd, &st) != 0 ? errorCodeForErrno(errno) : S_ISREG(st.st_mode) ? 0 : 75;
    if (code != 0) {
        close(fd);
        return code;
    }
    reader.fd = fd;
    return 0;
}

void openTextReader(TextReader& reader, const std::string& dosPath) {
    if (const int code = tryOpenTextReader(reader, dosPath)) raiseError(code, "open", dosPath);
}

std::string readTextLine(TextReader& reader) {
    std::size_t scanned = 0; // bytes after pos already known to hold no line end
    for (;;) {
        const char* start = reader.buffer.data() + reader.pos;
        std::size_t available = reader.buffer.size() - reader.pos;
        std::size_t end = scanned;
        while (end < available && start[end] != '\r' && start[end] != '\n')
            ++end;
        if (end > maxTextLine) raiseError(14, "read line", reader.dosPath);
        if (end < available) {
            // A CR as the last byte read may still be followed by its LF.
            if (start[end] == '\r' && end + 1 == available && !reader.endOfData) {
                scanned = end;
                readMore(reader);
                continue;
            }
            std::string line(start, end);
            std::size_t ending =
                start[end] == '\r' && end + 1 < available && start[end + 1] == '\n' ? 2 : 1;
            reader.pos += end + ending;
            return line;
        }
        scanned = end;
        if (!readMore(reader)) {
            if (available == 0) raiseError(62, "read line", reader.dosPath);
            std::string line(reader.buffer, reader.pos);
            reader.pos = reader.buffer.size();
            return line;
        }
    }
}

bool atEndOfText(TextReader& reader) {
    while (reader.pos == reader.buffer.size())
        if (!readMore(reader)) return true;
    return false;
}

TextReader::~TextReader() {
    closeTextReader(*this);
}

void closeTextReader(TextReader& reader) {
    if (reader.fd >= 0) close(reader.fd);
    reader.fd = -1;
    reader.buffer.clear();
    reader.buffer.shrink_to_fit();
    reader.pos = 0;
}

} // namespace velmor::platform
