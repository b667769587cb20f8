// SPDX-License-Identifier: GPL-3.0-or-later
// Uploads replaced or removed in the middle of the script: its bytes moved within its own file,
// which keeps its name, its lock and its place beside the target.
#include <algorithm>
#include <cerrno>
#include <unistd.h>

#include "platform/error.h"
#include "platform/retrying.h"
#include "script/script.h"

namespace velmor::script {
using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;

namespace {

constexpr std::size_t chunkSize = 256 * 1024;

void readAt(const OutputFile& file, std::string& into, std::size_t length, std::uint64_t at) {
    into.resize(length);
    for (std::size_t done = 0; done < length;) {
        const ssize_t n = preadRetrying(file.fd, into.data() + done, length - done,
                                        static_cast<off_t>(at + done));
        // The script's own bytes cannot end early: whatever did that broke the file.
        if (n <= 0) raiseErrno(n < 0 ? errno : EIO, "read", file.dosPath);
        done += static_cast<std::size_t>(n);
    }
}

void writeAt(const OutputFile& file, const std::string& from, std::uint64_t at) {
    for (std::size_t done = 0; done < from.size();) {
        const ssize_t n = pwriteRetrying(file.fd, from.data() + done, from.size() - done,
                                         static_cast<off_t>(at + done));
        if (n <= 0) raiseErrno(n < 0 ? errno : ENOSPC, "write", file.dosPath);
        done += static_cast<std::size_t>(n);
    }
}

// The bytes [begin, end) in reverse order: two chunks from the ends at a time, swapped.
void reverseBytes(const OutputFile& file, std::uint64_t begin, std::uint64_t end) {
    std::string front, back;
    while (end - begin >= 2) {
        const auto length =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, (end - begin) / 2));
        readAt(file, front, length, begin);
        readAt(file, back, length, end - length);
        std::reverse(front.begin(), front.end());
        std::reverse(back.begin(), back.end());
        writeAt(file, back, begin);
        writeAt(file, front, end - length);
        begin += length;
        end -= length;
    }
}

// `length` bytes from `from` to the earlier `to`: front first, so nothing is overwritten unread.
void moveBytesDown(const OutputFile& file, std::uint64_t from, std::uint64_t to,
                   std::uint64_t length) {
    std::string chunk;
    for (std::uint64_t done = 0; done < length;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, length - done));
        readAt(file, chunk, n, from + done);
        writeAt(file, chunk, to + done);
        done += n;
    }
}

} // namespace

void replaceScriptBytes(RunState& state, std::uint64_t from, std::uint64_t to,
                        std::uint64_t newFrom) {
    OutputFile& file = state.script.file;
    flushOutputFile(file);
    const std::uint64_t end = file.written;
    // Between `to` and `newFrom` the uploads that stay, after it the new blocks: the new ones go
    // first (a rotation by three reversals), then both move down over the old blocks.
    if (to < newFrom && newFrom < end) {
        reverseBytes(file, to, newFrom);
        reverseBytes(file, newFrom, end);
        reverseBytes(file, to, end);
    }
    if (to > from) moveBytesDown(file, to, from, end - to);
    const std::uint64_t size = end - (to - from);
    if (ftruncateRetrying(file.fd, static_cast<off_t>(size)) != 0 ||
        lseek(file.fd, static_cast<off_t>(size), SEEK_SET) < 0)
        raiseErrno(errno, "write", file.dosPath);
    file.written = size;
}

} // namespace velmor::script
