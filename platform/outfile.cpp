// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/outfile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/error.h"
#include "platform/paths.h"

namespace {

[[noreturn]] void failOutput(OutputFile& file, int err, const std::string& operation) {
    close(file.fd);
    file.fd = -1;
    file.buffer.clear();
    raiseErrno(err, operation, file.dosPath);
}

void flushBuffer(OutputFile& file) {
    std::size_t done = 0;
    while (done < file.buffer.size()) {
        ssize_t n = write(file.fd, file.buffer.data() + done, file.buffer.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that moves nothing without saying why can only mean a full device.
            int err = n < 0 ? errno : ENOSPC;
            // SP must not run half a line: cut back to the last line that reached the disk whole.
            std::size_t lineEnd =
                done >= 2 ? file.buffer.rfind("\r\n", done - 2) : std::string::npos;
            std::uint64_t keep = file.written + (lineEnd == std::string::npos ? 0 : lineEnd + 2);
            // Devices and pipes cannot be cut; what they took is gone anyway.
            if (ftruncate(file.fd, static_cast<off_t>(keep)) == 0) file.written = keep;
            failOutput(file, err, "write");
        }
        done += static_cast<std::size_t>(n);
    }
    file.written += file.buffer.size();
    file.buffer.clear();
}

} // namespace

void createOutputFile(OutputFile& file, const std::string& dosPath) {
    closeOutputFile(file);
    file = OutputFile{};
    file.dosPath = dosPath;
    // SP would write such a script to the device instead of reading it.
    if (namesDosDevice(dosPath)) raiseError(64, "create", dosPath);
    std::string linuxPath = toLinuxPath(dosPath);
    // Non-blocking open: a FIFO nobody reads is refused instead of hanging the run.
    int fd;
    do {
        fd = open(linuxPath.c_str(),
                  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (fd < 0) {
        int err = errno;
        // With O_CREAT, ENOENT can only mean a directory on the way is missing.
        if (err == ENOENT) raiseError(76, "create", dosPath);
        raiseErrno(err, "create", dosPath);
    }
    file.fd = fd;
    // Room for a full buffer and the block that tips it over, so appending never reallocates.
    file.buffer.reserve(outputFlushSize + 64 * 1024);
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

void closeOutputFile(OutputFile& file) {
    if (file.fd < 0) return;
    flushBuffer(file);
    int result;
    do {
        result = fsync(file.fd);
    } while (result != 0 && errno == EINTR);
    // Pipes and devices such as /dev/null cannot be synced, and need not be.
    if (result != 0 && errno != EINVAL && errno != EROFS) failOutput(file, errno, "sync");
    int fd = file.fd;
    file.fd = -1;
    file.buffer.clear();
    // After EINTR Linux has closed the descriptor all the same; only real failures count.
    if (close(fd) != 0 && errno != EINTR) raiseErrno(errno, "close", file.dosPath);
}
