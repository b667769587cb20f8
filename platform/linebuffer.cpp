// SPDX-License-Identifier: GPL-3.0-or-later
// The line buffer: whole lines out, cut back to whole lines, synced and closed.
#include "platform/outfile_private.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/error.h"
#include "platform/retrying.h"
#include "platform/termination.h"

namespace velmor::platform {
using namespace velmor::core;

namespace {

// SP must not run half a line: cut back to the last line that reached the disk whole. Devices
// and pipes cannot be cut; what they took is gone anyway.
void cutBackToWholeLines(OutputFile& file, std::size_t done) {
    std::size_t lineEnd = done >= 2 ? file.buffer.rfind("\r\n", done - 2) : std::string::npos;
    std::uint64_t keep = file.written + (lineEnd == std::string::npos ? 0 : lineEnd + 2);
    if (ftruncateRetrying(file.fd, static_cast<off_t>(keep)) == 0) file.written = keep;
}

void flushBuffer(OutputFile& file) {
    std::size_t done = 0;
    while (done < file.buffer.size()) {
        const ssize_t n = write(file.fd, file.buffer.data() + done, file.buffer.size() - done);
        const int err = n < 0 ? errno : ENOSPC;
        if (n > 0) done += static_cast<std::size_t>(n);
        // A reader that stopped (a FIFO) must not keep a termination request waiting: a signal
        // cuts the write short, the rest of the buffer is dropped and the file closed as it
        // stands.
        const bool cutShort = (n < 0 && err == EINTR) || (n > 0 && done < file.buffer.size());
        if (cutShort && (recordedTerminationSignal() != 0 || interruptRecorded())) {
            cutBackToWholeLines(file, done);
            close(file.fd);
            file.fd = -1;
            file.buffer.clear();
            file.unfinished = !file.targetPath.empty();
            dropLocks(file);
            raiseIfTerminated();
        }
        if (n > 0 || err == EINTR) continue;
        // A write that moves nothing without saying why can only mean a full device.
        cutBackToWholeLines(file, done);
        failOutput(file, err, "write");
    }
    file.written += file.buffer.size();
    file.buffer.clear();
}

void syncOrFail(OutputFile& file, int fd) {
    const int result = fsyncRetrying(fd);
    // Pipes and devices such as /dev/null cannot be synced, and need not be.
    if (result != 0 && errno != EINVAL && errno != EROFS) failOutput(file, errno, "sync");
}

} // namespace

// Flush and fsync, as both endings of a file do.
void syncOutputFile(OutputFile& file) {
    flushBuffer(file);
    syncOrFail(file, file.fd);
}

void closeSynced(OutputFile& file) {
    const int fd = file.fd;
    file.fd = -1;
    file.buffer.clear();
    // After EINTR Linux has closed the descriptor all the same; only real failures count.
    if (close(fd) != 0 && errno != EINTR) {
        file.unfinished = !file.targetPath.empty();
        dropLocks(file);
        raiseErrno(errno, "close", file.dosPath);
    }
}

void writeOutputLine(OutputFile& file, const std::string& text) {
    if (file.fd < 0) raiseErrno(EBADF, "write", file.dosPath);
    file.buffer.append(text).append("\r\n", 2);
    if (outputBufferFull(file)) flushBuffer(file);
}

void flushOutputFile(OutputFile& file) {
    if (file.fd < 0) raiseErrno(EBADF, "write", file.dosPath);
    flushBuffer(file);
}

bool isWrittenInPlace(const OutputFile& file) {
    struct stat st;
    return file.fd >= 0 && (fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode));
}

void cutOutputFile(OutputFile& file, std::uint64_t size) {
    if (file.fd < 0) raiseErrno(EBADF, "write", file.dosPath);
    if (size >= file.written) {
        file.buffer.resize(std::min<std::uint64_t>(size - file.written, file.buffer.size()));
        return;
    }
    file.buffer.clear();
    // The descriptor's offset stays where it was: without the seek the next lines would follow a
    // hole.
    if (ftruncateRetrying(file.fd, static_cast<off_t>(size)) != 0 ||
        lseek(file.fd, static_cast<off_t>(size), SEEK_SET) < 0)
        failOutput(file, errno, "write");
    file.written = size;
    if (fsyncRetrying(file.fd) != 0) failOutput(file, errno, "sync");
}

} // namespace velmor::platform
