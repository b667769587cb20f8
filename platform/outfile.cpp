// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/outfile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/error.h"
#include "platform/paths.h"
#include "platform/termination.h"

namespace {

[[noreturn]] void failOutput(OutputFile& file, int err, const std::string& operation) {
    close(file.fd);
    file.fd = -1;
    file.buffer.clear();
    file.unfinished = !file.targetPath.empty();
    raiseErrno(err, operation, file.dosPath);
}

// SP must not run half a line: cut back to the last line that reached the disk whole. Devices
// and pipes cannot be cut; what they took is gone anyway.
void cutBackToWholeLines(OutputFile& file, std::size_t done) {
    std::size_t lineEnd = done >= 2 ? file.buffer.rfind("\r\n", done - 2) : std::string::npos;
    std::uint64_t keep = file.written + (lineEnd == std::string::npos ? 0 : lineEnd + 2);
    if (ftruncate(file.fd, static_cast<off_t>(keep)) == 0) file.written = keep;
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

int openRetrying(const std::string& path, int flags) {
    int fd;
    do {
        fd = open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

[[noreturn]] void failCreate(int err, const std::string& dosPath) {
    // With O_CREAT, ENOENT can only mean a directory on the way is missing.
    if (err == ENOENT) raiseError(76, "create", dosPath);
    raiseErrno(err, "create", dosPath);
}

// The file that a finished script replaces: the target itself, or the file a symbolic link
// points to. Empty when the script goes in place: not an ordinary file, a dangling link, a target
// that cannot be written (opening it in place raises what DOS would), or a path that stat cannot
// follow (the same open names the cause).
std::string replacedFile(const std::string& target) {
    struct stat st;
    std::string replaced = target;
    if (lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char real[PATH_MAX];
        if (!realpath(target.c_str(), real)) return {};
        replaced = real;
    }
    if (stat(replaced.c_str(), &st) == 0)
        return S_ISREG(st.st_mode) && access(replaced.c_str(), W_OK) == 0 ? replaced : "";
    return errno == ENOENT ? replaced : "";
}

// NAME.$$$ beside `replaced`, under the case an earlier one already has; empty when the target
// is itself such a name.
std::string sideFile(const std::string& replaced) {
    const std::size_t slash = replaced.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : replaced.substr(0, slash + 1);
    const std::string name = replaced.substr(folder.size());
    const std::size_t dot = name.rfind('.');
    const std::string side =
        dosMatchedName(folder, name.substr(0, dot == 0 ? std::string::npos : dot) + ".$$$");
    if (side == name) return {};
    return folder + side;
}

// Creates the side file afresh: a stale one, even a read-only one or a link, is removed first.
// -1 with errno on failure; EACCES or EPERM when the folder takes no change.
int createSideFile(const std::string& path) {
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
    return openRetrying(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
}

// Flush, fsync and close, as both endings of a file do.
void finishOutputFile(OutputFile& file) {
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
    if (close(fd) != 0 && errno != EINTR) {
        file.unfinished = !file.targetPath.empty();
        raiseErrno(errno, "close", file.dosPath);
    }
}

// So that the rename outlasts a power cut. A folder that cannot be opened or synced is left so.
void syncFolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    int result;
    do {
        result = fsync(fd);
    } while (result != 0 && errno == EINTR);
    const int err = errno;
    close(fd);
    if (result != 0 && err == EIO) raiseErrno(err, "sync", path);
}

} // namespace

void createOutputFile(OutputFile& file, const std::string& dosPath) {
    // A file still open here is unfinished: it must not take its target's place.
    abandonOutputFile(file);
    file = OutputFile{};
    file.dosPath = dosPath;
    // SP would write such a script to the device instead of reading it.
    if (namesDosDevice(dosPath)) raiseError(64, "create", dosPath);
    const std::string target = toLinuxPath(dosPath);
    int fd = -1;
    if (const std::string replaced = replacedFile(target); !replaced.empty()) {
        if (const std::string side = sideFile(replaced); !side.empty()) {
            fd = createSideFile(side);
            const int err = errno;
            struct stat st;
            // A folder closed to new files still lets a writable target be written in place.
            const bool inPlace =
                fd < 0 && (err == EACCES || err == EPERM) && stat(replaced.c_str(), &st) == 0;
            if (fd < 0 && !inPlace) failCreate(err, dosPath);
            if (fd >= 0) {
                file.linuxPath = side;
                file.targetPath = replaced;
            }
        }
    }
    if (fd < 0) {
        // Non-blocking open: a FIFO nobody reads is refused instead of hanging the run.
        fd = openRetrying(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) failCreate(errno, dosPath);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        file.linuxPath = target;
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
    finishOutputFile(file);
    if (file.targetPath.empty()) return;
    if (rename(file.linuxPath.c_str(), file.targetPath.c_str()) != 0) {
        file.unfinished = true;
        raiseErrno(errno, "rename", file.dosPath);
    }
    file.linuxPath = file.targetPath;
    file.targetPath.clear();
    syncFolderOf(file.linuxPath);
}

void abandonOutputFile(OutputFile& file) {
    if (file.fd < 0) return;
    file.unfinished = !file.targetPath.empty();
    finishOutputFile(file);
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
    if (ftruncate(file.fd, static_cast<off_t>(size)) != 0 ||
        lseek(file.fd, static_cast<off_t>(size), SEEK_SET) < 0)
        failOutput(file, errno, "write");
    file.written = size;
    int result;
    do {
        result = fsync(file.fd);
    } while (result != 0 && errno == EINTR);
    if (result != 0) failOutput(file, errno, "sync");
}
