// SPDX-License-Identifier: GPL-3.0-or-later
// What the parts of the script's file share: failing, the locks dropped, the names beside the
// target, syncing; and the file created and abandoned.
#include "platform/outfile_private.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/error.h"
#include "platform/paths.h"
#include "platform/retrying.h"

namespace velmor::platform {
using namespace velmor::core;

[[noreturn]] void failOutput(OutputFile& file, int err, const std::string& operation) {
    file.failedPath = file.linuxPath;
    close(file.fd);
    file.fd = -1;
    file.buffer.clear();
    file.unfinished = !file.targetPath.empty();
    dropLocks(file);
    raiseErrno(err, operation, file.dosPath);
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
    closeIfOpen(file.lockFd);
}

// True while `path` still names the file open as `fd`.
bool namesOpenFile(int fd, const std::string& path) {
    struct stat open, named;
    return fstat(fd, &open) == 0 && lstat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// NAME + `suffix` beside `replaced`, under the case an earlier one already has.
std::string besideTarget(const std::string& replaced, const char* suffix) {
    const std::size_t slash = replaced.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : replaced.substr(0, slash + 1);
    return folder + dosMatchedName(folder, replaced.substr(folder.size()) + suffix);
}

std::string sideFile(const std::string& replaced) {
    return besideTarget(replaced, ".$$$");
}

std::string completeFile(const std::string& replaced) {
    return besideTarget(replaced, ".complete");
}

std::string earlierFile(const std::string& replaced) {
    return besideTarget(replaced, ".earlier");
}

bool isThere(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A file in $TMPDIR, under a name of its own.
int createTemporary(const std::string& replaced, const char* suffix, std::string& path) {
    const char* dir = std::getenv("TMPDIR");
    const std::string name = replaced.substr(replaced.rfind('/') + 1);
    path = std::string(dir && *dir ? dir : "/tmp") + "/" + name + suffix + ".XXXXXX";
    return mkostemp(path.data(), O_CLOEXEC);
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// So that a rename outlasts a power cut. A folder that cannot be opened or synced is left so.
int syncFolder(const std::string& path) {
    const int fd = openRetrying(folderOf(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    const int result = fsyncRetrying(fd);
    const int err = errno;
    close(fd);
    return result != 0 && err == EIO ? err : 0;
}

void syncFolderOf(const std::string& path) {
    if (const int err = syncFolder(path); err != 0) raiseErrno(err, "sync", path);
}

int syncFd(int fd) {
    return fsyncRetrying(fd) == 0 ? 0 : errno;
}

void createOutputFile(OutputFile& file, const std::string& dosPath) {
    if (!file.opened && !file.targetPath.empty() && file.dosPath == dosPath) {
        createSideFile(file);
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
    case Preparation::ready: createSideFile(file); break;
    case Preparation::held:
    case Preparation::unopenable: raiseError(70, "lock", dosPath);
    case Preparation::failed: failCreate(err, dosPath);
    case Preparation::inPlace: {
        // Non-blocking open: a FIFO nobody reads is refused instead of hanging the run.
        const int fd =
            openRetrying(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) {
            const int openErr = errno;
            struct stat st;
            // Say what is really missing or wrong, not the name the operator gave.
            if (openErr == ENXIO && stat(target.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
                file.failedPath = target;
                file.failedWords = "no program reads this FIFO";
            } else if (openErr == ENOENT && lstat(target.c_str(), &st) == 0 &&
                       S_ISLNK(st.st_mode)) {
                file.failedPath = linkDestination(target) + " (where " + target + " points)";
            }
            failCreate(openErr, dosPath);
        }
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

void abandonOutputFile(OutputFile& file) {
    if (file.fd < 0 || !file.opened) return;
    file.unfinished = !file.targetPath.empty();
    syncOutputFile(file);
    closeSynced(file);
    dropLocks(file);
}

} // namespace velmor::platform
