// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/outfile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/error.h"
#include "platform/paths.h"
#include "platform/termination.h"

namespace {

void dropLocks(OutputFile& file);

[[noreturn]] void failOutput(OutputFile& file, int err, const std::string& operation) {
    close(file.fd);
    file.fd = -1;
    file.buffer.clear();
    file.unfinished = !file.targetPath.empty();
    dropLocks(file);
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

void closeIfOpen(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// The locks go with the descriptors.
void dropLocks(OutputFile& file) {
    closeIfOpen(file.targetFd);
    closeIfOpen(file.blockerFd);
}

// False when another open file holds the lock: a live run.
bool lockNow(int fd) {
    int result;
    do {
        result = flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// True while `path` still names the file open as `fd`.
bool namesOpenFile(int fd, const std::string& path) {
    struct stat open, named;
    return fstat(fd, &open) == 0 && lstat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// A bind-mounted file cannot be renamed over, nor removed.
bool isMountPoint(const std::string& path) {
    struct statx sx;
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS, &sx) != 0) return false;
    return (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
           (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// Where a link that points to no file yet would make it: the last link's destination, in the
// real folder it names. Empty when that folder is not there either, or the links go round.
std::string danglingLinkFile(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        char link[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
        if (n < 0) break;
        const std::string to(link, static_cast<std::size_t>(n));
        path = to.starts_with("/") ? to : path.substr(0, path.rfind('/') + 1) + to;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            const std::size_t slash = path.rfind('/');
            const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
            char real[PATH_MAX];
            if (!realpath(folder.c_str(), real)) return {};
            return std::string(real) + (std::string(real) == "/" ? "" : "/") +
                   path.substr(slash + 1);
        }
    }
    return {};
}

// The file that a finished script replaces: the target itself, or the file a symbolic link
// points to (which may not be there yet). Empty when the script goes in place: not an ordinary
// file, a target that cannot be written (opening it in place raises what DOS would), or a path
// that stat cannot follow (the same open names the cause).
std::string replacedFile(const std::string& target, bool& exists) {
    struct stat st;
    std::string replaced = target;
    exists = false;
    if (lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char real[PATH_MAX];
        if (realpath(target.c_str(), real))
            replaced = real;
        else if (errno == ENOENT)
            replaced = danglingLinkFile(target);
        if (replaced.empty() || replaced == target) return {};
    }
    if (stat(replaced.c_str(), &st) == 0) {
        exists = true;
        return S_ISREG(st.st_mode) && access(replaced.c_str(), W_OK) == 0 ? replaced : "";
    }
    return errno == ENOENT ? replaced : "";
}

// NAME.$$$ beside `replaced`, the whole name with ".$$$" added, under the case an earlier one
// already has.
std::string sideFile(const std::string& replaced) {
    const std::size_t slash = replaced.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : replaced.substr(0, slash + 1);
    return folder + dosMatchedName(folder, replaced.substr(folder.size()) + ".$$$");
}

enum class SideFile { created, held, blocked, failed };

// Creates the side file with O_EXCL and locks it. One that is there already is a live run's when
// its lock is taken, else a dead run's, removed under its lock first. A NAME.$$$ that cannot be
// removed is `blocked`, locked in `blockerFd` where it could be opened; `err` the cause of a
// failure (EACCES or EPERM: the folder takes no new file).
SideFile createSideFile(const std::string& path, int& fd, int& blockerFd, int& err) {
    // Another run may take the name between the steps: a few more tries settle it.
    for (int attempt = 0; attempt < 5; ++attempt) {
        fd = openRetrying(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
        if (fd >= 0) {
            if (lockNow(fd) && namesOpenFile(fd, path)) return SideFile::created;
            const bool held = namesOpenFile(fd, path);
            closeIfOpen(fd);
            if (held) return SideFile::held;
            continue;
        }
        err = errno;
        if (err != EEXIST) return SideFile::failed;
        int old = openRetrying(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
        if (old >= 0 && !lockNow(old)) {
            close(old);
            return SideFile::held;
        }
        if (unlink(path.c_str()) != 0 && errno != ENOENT) {
            err = errno;
            blockerFd = old;
            return SideFile::blocked;
        }
        closeIfOpen(old);
    }
    return SideFile::held;
}

// A side file where the folder takes none: in $TMPDIR, under a name of its own.
int createTemporarySide(const std::string& replaced, std::string& path) {
    const char* dir = std::getenv("TMPDIR");
    const std::string name = replaced.substr(replaced.rfind('/') + 1);
    path = std::string(dir && *dir ? dir : "/tmp") + "/" + name + ".$$$.XXXXXX";
    return mkostemp(path.data(), O_CLOEXEC);
}

enum class Preparation { ready, inPlace, held, failed };

// Decides how the script replaces `target` and takes what the run holds for it: the side file,
// open and locked, and the target itself, opened for writing (so it can be) and locked. `err` the
// cause of a failure, `heldPath` what a live run holds.
Preparation prepareOutputFile(OutputFile& file, const std::string& target, int& err,
                              std::string& heldPath) {
    bool exists = false;
    const std::string replaced = replacedFile(target, exists);
    if (replaced.empty()) return Preparation::inPlace;
    struct stat st {};
    if (exists) {
        file.targetFd = openRetrying(replaced, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
        if (file.targetFd < 0 || fstat(file.targetFd, &st) != 0) {
            err = errno;
            dropLocks(file);
            return Preparation::failed;
        }
    }
    const std::string side = sideFile(replaced);
    if (file.targetFd >= 0 && !lockNow(file.targetFd)) {
        // A run beside the target holds its side file too, and that is the name to give.
        dropLocks(file);
        struct stat sideStat;
        heldPath = lstat(side.c_str(), &sideStat) == 0 ? side : replaced;
        return Preparation::held;
    }
    // A rename keeps the file what it was only for the runner's own file with one link.
    const bool renamed =
        !exists || (st.st_uid == geteuid() && st.st_nlink == 1 && !isMountPoint(replaced));
    int fd = -1;
    int sideErr = 0;
    switch (createSideFile(side, fd, file.blockerFd, sideErr)) {
    case SideFile::created:
        file.linuxPath = side;
        file.copyInto = !renamed;
        // It holds what the target will: no more open to others than the target is.
        if (exists && fchmod(fd, st.st_mode & 0777) != 0) break;
        break;
    case SideFile::held:
        dropLocks(file);
        heldPath = side;
        return Preparation::held;
    case SideFile::failed:
        // Only a target that is there can take the script without a new file beside it.
        if (!exists || (sideErr != EACCES && sideErr != EPERM)) {
            err = sideErr;
            dropLocks(file);
            return Preparation::failed;
        }
        [[fallthrough]];
    case SideFile::blocked:
        fd = createTemporarySide(replaced, file.linuxPath);
        if (fd < 0) {
            err = errno;
            dropLocks(file);
            return Preparation::failed;
        }
        file.copyInto = true;
        break;
    }
    // The blocker's lock stands for the side file only where no target holds it.
    if (file.targetFd >= 0) closeIfOpen(file.blockerFd);
    file.fd = fd;
    file.targetPath = replaced;
    return Preparation::ready;
}

void syncRetrying(OutputFile& file, int fd) {
    int result;
    do {
        result = fsync(fd);
    } while (result != 0 && errno == EINTR);
    // Pipes and devices such as /dev/null cannot be synced, and need not be.
    if (result != 0 && errno != EINVAL && errno != EROFS) failOutput(file, errno, "sync");
}

// Flush and fsync, as both endings of a file do.
void syncOutputFile(OutputFile& file) {
    flushBuffer(file);
    syncRetrying(file, file.fd);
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

// A renamed file takes the mode, owner and group of the one it replaces, as far as the runner may
// set them.
void takeIdentityOf(int fd, const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return;
    if (fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
        // A group the runner is no member of stays the runner's: the rename goes ahead anyway.
    }
    if (fchmod(fd, st.st_mode & 07777) != 0) {
        // Nor does a mode that cannot be set stop it: the side file keeps its own.
    }
}

// The whole script from `source` into the target: room first, so that a full disk fails before
// the target changes; then the bytes, the length, the sync.
void copyIntoTarget(OutputFile& file, int source) {
    // By its name, not the file held since the start: whatever the name is now gets the script.
    int target =
        openRetrying(file.targetPath, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    const auto fail = [&](int err, const char* operation) {
        closeIfOpen(target);
        closeIfOpen(file.fd);
        file.buffer.clear();
        file.unfinished = true;
        dropLocks(file);
        raiseErrno(err, operation, file.dosPath);
    };
    if (target < 0) fail(errno, "create");
    const off_t size = static_cast<off_t>(file.written);
    if (size > 0 && fallocate(target, 0, 0, size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
        fail(errno, "write");
    std::string block(64 * 1024, '\0');
    for (off_t at = 0; at < size;) {
        const ssize_t got = pread(source, block.data(), block.size(), at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) fail(got < 0 ? errno : EIO, "read");
        for (ssize_t put = 0; put < got;) {
            const ssize_t n =
                pwrite(target, block.data() + put, static_cast<std::size_t>(got - put), at + put);
            if (n < 0 && errno == EINTR) continue;
            file.targetDamaged = true;
            if (n <= 0) fail(n < 0 ? errno : ENOSPC, "write");
            put += n;
        }
        at += got;
    }
    file.targetDamaged = true;
    if (ftruncate(target, size) != 0) fail(errno, "write");
    int result;
    do {
        result = fsync(target);
    } while (result != 0 && errno == EINTR);
    if (result != 0) fail(errno, "sync");
    file.targetDamaged = false;
    closeIfOpen(target);
}

} // namespace

bool claimOutputFile(OutputFile& file, const std::string& dosPath, std::string& heldPath) {
    releaseOutputFile(file);
    file = OutputFile{};
    std::string target;
    if (namesDosDevice(dosPath) || mapLinuxPath(dosPath, target) != 0) return true;
    int err = 0;
    switch (prepareOutputFile(file, target, err, heldPath)) {
    case Preparation::ready: file.dosPath = dosPath; return true;
    case Preparation::held: file = OutputFile{}; return false;
    case Preparation::inPlace:
    case Preparation::failed: break;
    }
    file = OutputFile{};
    return true;
}

void releaseOutputFile(OutputFile& file) {
    if (file.opened) return;
    // Claimed files only: what this run made and still names, nothing else.
    if (file.fd >= 0 && namesOpenFile(file.fd, file.linuxPath)) unlink(file.linuxPath.c_str());
    closeIfOpen(file.fd);
    dropLocks(file);
    file.linuxPath.clear();
    file.targetPath.clear();
}

void createOutputFile(OutputFile& file, const std::string& dosPath) {
    if (!file.opened && file.fd >= 0 && file.dosPath == dosPath) {
        file.opened = true;
        file.buffer.reserve(outputFlushSize + 64 * 1024);
        return;
    }
    // A file still open here is unfinished: it must not take its target's place.
    abandonOutputFile(file);
    releaseOutputFile(file);
    file = OutputFile{};
    file.dosPath = dosPath;
    // SP would write such a script to the device instead of reading it.
    if (namesDosDevice(dosPath)) raiseError(64, "create", dosPath);
    const std::string target = toLinuxPath(dosPath);
    int err = 0;
    std::string held;
    switch (prepareOutputFile(file, target, err, held)) {
    case Preparation::ready: break;
    case Preparation::held: raiseError(70, "lock", dosPath);
    case Preparation::failed: failCreate(err, dosPath);
    case Preparation::inPlace: {
        // Non-blocking open: a FIFO nobody reads is refused instead of hanging the run.
        const int fd =
            openRetrying(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) failCreate(errno, dosPath);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        file.fd = fd;
        file.linuxPath = target;
        break;
    }
    }
    file.opened = true;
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

void raiseIfSideFileLost(OutputFile& file) {
    if (file.fd < 0 || file.targetPath.empty()) return;
    // Whatever now lies under the side file's name is not what this run wrote.
    if (namesOpenFile(file.fd, file.linuxPath)) return;
    closeIfOpen(file.fd);
    file.buffer.clear();
    file.sideLost = true;
    file.unfinished = true;
    dropLocks(file);
    raiseError(53, "open", file.dosPath);
}

void closeOutputFile(OutputFile& file) {
    if (file.fd < 0) return;
    syncOutputFile(file);
    if (file.targetPath.empty()) {
        closeSynced(file);
        return;
    }
    file.complete = true;
    raiseIfSideFileLost(file);
    if (!file.copyInto) {
        takeIdentityOf(file.fd, file.targetPath);
        if (rename(file.linuxPath.c_str(), file.targetPath.c_str()) == 0) {
            // Synced already: the target is the new script whatever close says now.
            closeIfOpen(file.fd);
            dropLocks(file);
            file.linuxPath = file.targetPath;
            file.targetPath.clear();
            syncFolderOf(file.linuxPath);
            return;
        }
        // The folder or the target would not have it after all: copied, as where it is known.
    }
    copyIntoTarget(file, file.fd);
    unlink(file.linuxPath.c_str());
    closeIfOpen(file.fd);
    dropLocks(file);
    file.linuxPath = file.targetPath;
    file.targetPath.clear();
}

void abandonOutputFile(OutputFile& file) {
    if (file.fd < 0 || !file.opened) return;
    file.unfinished = !file.targetPath.empty();
    syncOutputFile(file);
    closeSynced(file);
    dropLocks(file);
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
