// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/outfile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "core/text.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/retrying.h"
#include "platform/termination.h"

namespace {

void dropLocks(OutputFile& file);

[[noreturn]] void failOutput(OutputFile& file, int err, const std::string& operation) {
    file.failedPath = file.linuxPath;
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

enum class Lock { taken, held, unsupported };

// `held` when another open file holds the lock: a live run.
Lock lockNow(int fd) {
    if (flockRetrying(fd, LOCK_EX | LOCK_NB) == 0) return Lock::taken;
    return errno == EWOULDBLOCK ? Lock::held : Lock::unsupported;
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

// The last file a chain of links names, whether it is there or not.
std::string linkDestination(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        char link[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
        if (n < 0) break;
        const std::string to(link, static_cast<std::size_t>(n));
        path = to.starts_with("/") ? to : path.substr(0, path.rfind('/') + 1) + to;
    }
    return std::filesystem::path(path).lexically_normal().string();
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

enum class Preparation { ready, inPlace, held, unopenable, failed };

// While held, no other run looks for or makes a side file in the folder: two runs started at
// once on two cases of one name see each other's side file. Where the folder cannot be locked
// (-1) the side files' own locks still keep runs of one case apart.
int lockFolder(const std::string& path) {
    const int fd = openRetrying(folderOf(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    // Held only for a moment by a run; whoever holds it longer does not stop the run.
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (flockRetrying(fd, LOCK_EX | LOCK_NB) == 0) return fd;
        if (errno != EWOULDBLOCK) break;
        usleep(5000);
    }
    close(fd);
    return -1;
}

// Every entry of the folder of `path` that DOS takes for its name: the same letters in any case.
std::vector<std::string> caseVariants(const std::string& path) {
    std::vector<std::string> found;
    const std::string folder = folderOf(path);
    const std::string wanted = upperCased(path.substr(path.rfind('/') + 1));
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (upperCased(entry->d_name) == wanted)
                found.push_back((folder == "/" ? "/" : folder + "/") + entry->d_name);
        closedir(dir);
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Looks at every NAME.$$$ of the target, in any case. One that a live run holds, or that cannot
// be opened to tell, turns this run away (`heldPath`). A dead run's is held locked in lockFd
// (the first of them) and stays as it is. Then, where there is none, this run's own NAME.$$$ is
// made with O_EXCL and locked (fd, linuxPath); `err` the cause where it cannot be.
Preparation takeSideFile(OutputFile& file, std::string& heldPath, int& err) {
    const std::string side = sideFile(file.targetPath);
    int folder = lockFolder(side);
    const auto done = [&](Preparation result) {
        closeIfOpen(folder);
        return result;
    };
    for (const std::string& variant : caseVariants(side)) {
        if (file.fd >= 0 && namesOpenFile(file.fd, variant)) continue; // this run's own
        int fd = openRetrying(variant, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
        struct stat st;
        if (fd < 0 && (errno == EACCES || errno == EPERM)) {
            heldPath = variant;
            return done(Preparation::unopenable);
        }
        if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            closeIfOpen(fd);
            continue; // a folder or a link of that name is no side file
        }
        const Lock lock = lockNow(fd);
        if (lock == Lock::held) {
            close(fd);
            heldPath = variant;
            return done(Preparation::held);
        }
        if (lock == Lock::unsupported) file.lockUnsupported = true;
        // A dead run's that holds no line at all: nothing to keep.
        if (lock == Lock::taken && st.st_size == 0 && unlink(variant.c_str()) == 0) {
            close(fd);
            continue;
        }
        if (file.lockFd < 0) {
            file.lockFd = fd;
            file.deadPath = variant;
        } else {
            close(fd);
        }
    }
    if (file.fd < 0 && file.lockFd < 0) {
        const int fd =
            openRetrying(side, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
        if (fd < 0) {
            err = errno;
            return done(Preparation::failed);
        }
        if (lockNow(fd) == Lock::unsupported) file.lockUnsupported = true;
        file.fd = fd;
        file.linuxPath = side;
        // It holds what the target will: no more open to others than the target is.
        struct stat st;
        if (file.targetFd >= 0 && fstat(file.targetFd, &st) == 0) fchmod(fd, st.st_mode & 0777);
    }
    return done(Preparation::ready);
}

// Decides how the script replaces `target` and takes what the run holds for it: its side file
// (or a dead run's, locked), and the target itself, opened for writing (so it can be) and locked.
// `err` the cause of a failure, `heldPath` what a live run holds.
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
        // A run whose side file lies elsewhere still holds its target.
        if (lockNow(file.targetFd) == Lock::held) {
            dropLocks(file);
            const std::vector<std::string> sides = caseVariants(sideFile(replaced));
            heldPath = sides.empty() ? replaced : sides.front();
            return Preparation::held;
        }
    }
    // A rename keeps the file what it was only for the runner's own file with one link.
    const bool renamed =
        !exists || (st.st_uid == geteuid() && st.st_nlink == 1 && !isMountPoint(replaced));
    file.copyInto = !renamed;
    file.targetExisted = exists;
    file.targetPath = replaced;
    int sideErr = 0;
    switch (takeSideFile(file, heldPath, sideErr)) {
    case Preparation::ready: return Preparation::ready;
    case Preparation::held: dropLocks(file); return Preparation::held;
    case Preparation::unopenable: dropLocks(file); return Preparation::unopenable;
    default: break;
    }
    // Only a target that is there can take the script without a new file beside it: the side
    // file goes to $TMPDIR when it is made.
    const bool elsewhere = sideErr == EEXIST || (exists && (sideErr == EACCES || sideErr == EPERM));
    if (!elsewhere) {
        err = sideErr;
        dropLocks(file);
        closeIfOpen(file.fd);
        return Preparation::failed;
    }
    return Preparation::ready;
}

// The side file of a claimed target where the claim made none: NAME.$$$ where a dead run's has
// been settled meanwhile, else one in $TMPDIR (a dead run's NAME.$$$ stays as it is).
void createSideFile(OutputFile& file) {
    if (file.fd >= 0) return;
    std::string held;
    int err = 0;
    if (file.lockFd < 0 || file.deadPath.empty() || !isThere(file.deadPath)) {
        closeIfOpen(file.lockFd);
        file.deadPath.clear();
        switch (takeSideFile(file, held, err)) {
        case Preparation::ready:
            if (file.fd >= 0) return;
            break;
        case Preparation::held:
        case Preparation::unopenable: dropLocks(file); raiseError(70, "lock", file.dosPath);
        default: break;
        }
    }
    if (err != 0 && err != EEXIST && !(file.targetExisted && (err == EACCES || err == EPERM))) {
        dropLocks(file);
        failCreate(err, file.dosPath);
    }
    const int fd = createTemporary(file.targetPath, ".$$$", file.linuxPath);
    if (fd < 0) {
        const int tmpErr = errno;
        dropLocks(file);
        file.failedPath = folderOf(file.linuxPath) + " ($TMPDIR)";
        if (tmpErr == EACCES || tmpErr == EPERM || tmpErr == EROFS)
            file.failedWords = "the side file can be made neither beside the script nor in";
        failCreate(tmpErr, file.dosPath);
    }
    struct stat st;
    if (file.targetFd >= 0 && fstat(file.targetFd, &st) == 0) fchmod(fd, st.st_mode & 0777);
    file.fd = fd;
    file.copyInto = true;
}

void syncOrFail(OutputFile& file, int fd) {
    const int result = fsyncRetrying(fd);
    // Pipes and devices such as /dev/null cannot be synced, and need not be.
    if (result != 0 && errno != EINVAL && errno != EROFS) failOutput(file, errno, "sync");
}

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

// The extended attributes of `path`, access list included (system.posix_acl_access), onto the
// open file `fd`, and none of its own besides (an inherited default list, say). False where one
// cannot be carried over.
bool carryAttributes(int fd, const std::string& path) {
    const auto names = [](ssize_t n, std::string& list) {
        std::vector<std::string> out;
        list.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        for (std::size_t at = 0; at < list.size();) {
            const std::string name = list.c_str() + at;
            at += name.size() + 1;
            if (!name.empty()) out.push_back(name);
        }
        return out;
    };
    std::string list(64 * 1024, '\0');
    ssize_t n = listxattr(path.c_str(), list.data(), list.size());
    if (n < 0) return errno == ENOTSUP;
    const std::vector<std::string> wanted = names(n, list);
    std::string value(64 * 1024, '\0');
    for (const std::string& name : wanted) {
        const ssize_t size = getxattr(path.c_str(), name.c_str(), value.data(), value.size());
        if (size < 0 ||
            fsetxattr(fd, name.c_str(), value.data(), static_cast<std::size_t>(size), 0) != 0)
            return false;
    }
    std::string own(64 * 1024, '\0');
    n = flistxattr(fd, own.data(), own.size());
    if (n < 0) return errno == ENOTSUP && wanted.empty();
    for (const std::string& name : names(n, own))
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() &&
            fremovexattr(fd, name.c_str()) != 0)
            return false;
    return true;
}

// A renamed file takes the mode, owner and group, access list and extended attributes of the
// one it replaces, as far as the runner may set them. False where the attributes cannot be
// carried over: the script is copied into the target then.
bool takeIdentityOf(int fd, const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return true;
    if (fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
        // A group the runner is no member of stays the runner's: the rename goes ahead anyway.
    }
    if (fchmod(fd, st.st_mode & 07777) != 0) {
        // Nor does a mode that cannot be set stop it: the side file keeps its own.
    }
    // After the mode: setting the access list sets the group bits as its mask says.
    return carryAttributes(fd, path);
}

// `size` bytes of `from` into `to` from its start, as they are. The errno of a failure, or 0.
int copyBytes(int from, int to, off_t size, bool& touched) {
    std::string block(64 * 1024, '\0');
    for (off_t at = 0; at < size;) {
        const ssize_t got = preadRetrying(
            from, block.data(),
            std::min<std::size_t>(block.size(), static_cast<std::size_t>(size - at)), at);
        if (got <= 0) return got < 0 ? errno : EIO;
        for (ssize_t put = 0; put < got;) {
            const ssize_t n = pwriteRetrying(to, block.data() + put,
                                             static_cast<std::size_t>(got - put), at + put);
            touched = true;
            if (n <= 0) return n < 0 ? errno : ENOSPC;
            put += n;
        }
        at += got;
    }
    return 0;
}

int syncFd(int fd) {
    return fsyncRetrying(fd) == 0 ? 0 : errno;
}

// A synced copy of `size` bytes of `from` at `path` (or, where the folder takes no new file, in
// $TMPDIR, `path` then naming it). Written under a name of its own first: `path` is there only
// once the copy is whole. The errno of a failure, or 0.
int makeSyncedCopy(int from, off_t size, std::string& path, const std::string& replaced) {
    std::string part = path + ".part";
    int fd = openRetrying(part, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    const bool inTmp = fd < 0 && (errno == EACCES || errno == EPERM);
    if (inTmp) fd = createTemporary(replaced, ".earlier", part);
    if (fd < 0) return errno;
    fchmod(fd, 0600); // the earlier script is no one else's business meanwhile
    bool touched = false;
    int err = copyBytes(from, fd, size, touched);
    if (err == 0) err = syncFd(fd);
    close(fd);
    if (inTmp) path = part;
    if (err == 0 && !inTmp && renameRetrying(part, path) != 0) err = errno;
    if (err == 0) err = syncFolder(path);
    if (err != 0) unlink(part.c_str());
    return err;
}

// The complete script, synced in the side file (linuxPath, `source`), into the target, by its
// name: whatever the name is now gets the script. First the earlier bytes are kept in a synced
// copy (unless earlierPath has them already); a failure on the way puts them back. The target
// is never made bigger before the bytes are written, and is created only now where it is not
// there.
void copyIntoTarget(OutputFile& file, int source, bool keepEarlier) {
    bool created = false;
    int target = openRetrying(file.targetPath, O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (target < 0 && errno == ENOENT) {
        target = openRetrying(file.targetPath,
                              O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
        created = target >= 0;
    }
    const auto fail = [&](int err, const char* operation, const std::string& where) {
        file.failedPath = where;
        closeIfOpen(target);
        if (created && !file.targetDamaged) unlink(file.targetPath.c_str());
        closeIfOpen(file.fd);
        file.buffer.clear();
        file.unfinished = true;
        dropLocks(file);
        raiseErrno(err, operation, file.dosPath);
    };
    if (target < 0) fail(errno, "create", file.targetPath);
    struct stat st {};
    if (fstat(target, &st) != 0) fail(errno, "write", file.targetPath);
    const off_t oldSize = st.st_size;
    if (file.earlierPath.empty() && oldSize > 0) {
        std::string earlier = earlierFile(file.targetPath);
        if (const int err = makeSyncedCopy(target, oldSize, earlier, file.targetPath); err != 0)
            fail(err, "write", earlier);
        file.earlierPath = earlier;
    }
    const off_t size = static_cast<off_t>(file.written);
    bool touched = false;
    int err = copyBytes(source, target, size, touched);
    const char* operation = err != 0 ? (err == EIO ? "read" : "write") : "write";
    if (err == 0 && ftruncateRetrying(target, size) != 0) err = errno;
    if (err == 0 && (err = syncFd(target)) != 0) operation = "sync";
    if (err != 0) {
        // The earlier bytes back where they were: from the copy, or none for an empty target.
        bool restored = !touched;
        if (touched && ftruncateRetrying(target, 0) == 0) {
            bool again = false;
            int back = 0;
            if (!file.earlierPath.empty()) {
                int earlier =
                    openRetrying(file.earlierPath, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
                struct stat es {};
                back = earlier < 0 || fstat(earlier, &es) != 0
                           ? EIO
                           : copyBytes(earlier, target, es.st_size, again);
                closeIfOpen(earlier);
            }
            restored = back == 0 && syncFd(target) == 0;
        }
        file.targetDamaged = !restored;
        if (restored && !file.earlierPath.empty() && !keepEarlier) {
            unlink(file.earlierPath.c_str());
            file.earlierPath.clear();
        }
        fail(err, operation, operation == std::string("read") ? file.linuxPath : file.targetPath);
    }
    closeIfOpen(target);
    if (!file.earlierPath.empty() && !keepEarlier) {
        unlink(file.earlierPath.c_str());
        file.earlierPath.clear();
    }
}

// The synced side file is now the complete script: NAME.complete, a second name for it, says so
// to whoever comes after a cut-off, while NAME.$$$ keeps the run's lock on its name. A side file
// in $TMPDIR gets a synced copy there instead, where the folder takes it.
void markComplete(OutputFile& file) {
    const std::string complete = completeFile(file.targetPath);
    if (isThere(complete)) return; // a cut-off run's, for the next start to settle
    if (file.linuxPath == sideFile(file.targetPath) ||
        namesOpenFile(file.fd, sideFile(file.targetPath))) {
        if (link(file.linuxPath.c_str(), complete.c_str()) != 0) return;
        file.completePath = complete;
        syncFolderOf(complete);
        return;
    }
    const int fd =
        openRetrying(complete, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) return;
    fchmod(fd, 0600);
    bool touched = false;
    int err = copyBytes(file.fd, fd, static_cast<off_t>(file.written), touched);
    if (err == 0) err = syncFd(fd);
    if (err == 0) err = syncFolder(complete);
    if (err != 0) {
        close(fd);
        unlink(complete.c_str());
        return;
    }
    // The folder's copy is the one that counts from here on; the one in $TMPDIR goes.
    unlink(file.linuxPath.c_str());
    close(file.fd);
    file.fd = fd;
    file.linuxPath = complete;
    file.completePath = complete;
}

// The complete, synced script at linuxPath takes the target's place; its other names go.
void placeScript(OutputFile& file, bool keepEarlier) {
    const auto dropNames = [&] {
        if (!file.completePath.empty() && file.completePath != file.linuxPath)
            unlink(file.completePath.c_str());
        unlink(file.linuxPath.c_str());
        file.completePath.clear();
    };
    const std::string source = file.completePath.empty() ? file.linuxPath : file.completePath;
    if (!file.copyInto && file.earlierPath.empty() && takeIdentityOf(file.fd, file.targetPath) &&
        renameRetrying(source, file.targetPath) == 0) {
        // Synced already: the target is the new script whatever close says now.
        if (source != file.linuxPath) unlink(file.linuxPath.c_str());
        file.completePath.clear();
        closeIfOpen(file.fd);
        file.linuxPath = file.targetPath;
        file.targetPath.clear();
        syncFolderOf(file.linuxPath);
        return;
    }
    // The folder, the target or its attributes would not have a rename: copied.
    copyIntoTarget(file, file.fd, keepEarlier);
    dropNames();
    closeIfOpen(file.fd);
    file.linuxPath = file.targetPath;
    file.targetPath.clear();
    syncFolderOf(file.linuxPath);
}

// After a cut-off run's script was put in place: the target looked at again for this run, under
// the locks it holds all along, and its side file made where the claim could not yet.
void claimAgain(OutputFile& file, const std::string& target) {
    closeIfOpen(file.targetFd);
    file.fd = -1;
    file.opened = false;
    file.complete = false;
    file.written = 0;
    file.earlierPath.clear();
    file.linuxPath.clear();
    file.targetPath = target;
    struct stat st {};
    file.targetFd = openRetrying(target, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    file.targetExisted = file.targetFd >= 0 && fstat(file.targetFd, &st) == 0;
    if (file.targetExisted) lockNow(file.targetFd);
    file.copyInto = file.targetExisted &&
                    !(st.st_uid == geteuid() && st.st_nlink == 1 && !isMountPoint(target));
}

} // namespace

bool claimOutputFile(OutputFile& file, const std::string& dosPath, std::string& heldPath,
                     bool* unopenable) {
    releaseOutputFile(file);
    file = OutputFile{};
    if (unopenable) *unopenable = false;
    std::string target;
    if (namesDosDevice(dosPath) || mapLinuxPath(dosPath, target) != 0) return true;
    int err = 0;
    switch (prepareOutputFile(file, target, err, heldPath)) {
    case Preparation::ready: file.dosPath = dosPath; return true;
    case Preparation::unopenable:
        if (unopenable) *unopenable = true;
        [[fallthrough]];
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

std::string placeCutOffScript(OutputFile& file) {
    if (file.opened || file.targetPath.empty() || file.lockUnsupported) return {};
    const std::string target = file.targetPath;
    const std::string complete = completeFile(target);
    const std::string earlier = earlierFile(target);
    // A dead run's side file that is the target itself now: only its last unlink was missing.
    if (file.lockFd >= 0 && !isThere(complete)) {
        struct stat dead, placed;
        if (stat(file.deadPath.c_str(), &dead) == 0 && stat(target.c_str(), &placed) == 0 &&
            dead.st_dev == placed.st_dev && dead.st_ino == placed.st_ino &&
            unlink(file.deadPath.c_str()) == 0) {
            closeIfOpen(file.lockFd);
            file.deadPath.clear();
        }
    }
    if (!isThere(complete)) {
        // Only the last step of a finished copy was missing: the target holds the new script.
        if (isThere(earlier) && unlink(earlier.c_str()) == 0) syncFolder(earlier);
        return {};
    }
    const int fd = openRetrying(complete, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) raiseErrno(errno, "open", file.dosPath);
    // The side file whose second name it is goes with it: that run's script is this one.
    struct stat dead;
    const bool ofDeadSide = file.lockFd >= 0 && stat(file.deadPath.c_str(), &dead) == 0 &&
                            dead.st_dev == st.st_dev && dead.st_ino == st.st_ino;
    const int ownFd = file.fd;
    const std::string ownPath = file.linuxPath;
    file.fd = fd;
    file.linuxPath = ofDeadSide ? file.deadPath : complete;
    file.completePath = complete;
    file.written = static_cast<std::uint64_t>(st.st_size);
    file.complete = true;
    file.opened = true;
    std::string line;
    if (!isThere(earlier)) {
        placeScript(file, false);
        line = "velmor: " + target +
               " now holds the complete script of a run that was cut off while putting it in "
               "place";
    } else {
        // Cut off while copying into the target: what it holds may be half of each. The copy
        // is done again; the earlier script stays beside it, under a name of its own.
        const std::string previous = besideTarget(target, ".previous");
        if (renameRetrying(earlier, previous) != 0) raiseErrno(errno, "rename", file.dosPath);
        syncFolderOf(previous);
        file.earlierPath = previous;
        file.copyInto = true;
        placeScript(file, true);
        line = "velmor: " + target +
               " was cut off while the complete script of a run was copied into it: it now holds "
               "that script, and its earlier content is in " +
               previous;
    }
    if (ofDeadSide) {
        closeIfOpen(file.lockFd);
        file.deadPath.clear();
    }
    claimAgain(file, target);
    file.fd = ownFd;
    file.linuxPath = ownPath;
    return line;
}

std::string deadSideFile(const OutputFile& file) {
    // Without a lock nobody can tell a dead run's side file from a live one's.
    if (file.opened || file.lockFd < 0 || file.lockUnsupported) return {};
    struct stat st;
    if (lstat(file.deadPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0 ||
        access(file.deadPath.c_str(), R_OK | W_OK) != 0)
        return {};
    return file.deadPath;
}

void continueDeadSideFile(OutputFile& file, std::uint64_t keep) {
    const std::string side = deadSideFile(file);
    const int fd = openRetrying(side, O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) raiseErrno(errno, "open", file.dosPath);
    file.fd = fd;
    file.linuxPath = side;
    file.opened = true;
    // Whatever came after the last whole block (a line cut by a kill) goes.
    if (ftruncateRetrying(fd, static_cast<off_t>(keep)) != 0 ||
        lseek(fd, static_cast<off_t>(keep), SEEK_SET) < 0)
        failOutput(file, errno, "write");
    file.written = keep;
    file.buffer.reserve(outputFlushSize + 64 * 1024);
}

std::string keepDeadSideFile(OutputFile& file) {
    const std::string side = deadSideFile(file);
    if (side.empty()) return {};
    std::string kept;
    for (int n = 1; kept.empty(); ++n) {
        const std::string name =
            besideTarget(file.targetPath, ".unfinished") + (n == 1 ? "" : "." + std::to_string(n));
        if (renameNoReplaceRetrying(side, name) == 0)
            kept = name;
        else if (errno != EEXIST || n == 999)
            raiseErrno(errno, "rename", file.dosPath);
    }
    syncFolderOf(kept);
    // This run's own side file now, at once, so that no other run takes the name meanwhile.
    closeIfOpen(file.lockFd);
    file.deadPath.clear();
    std::string held;
    int err = 0;
    switch (takeSideFile(file, held, err)) {
    case Preparation::held:
    case Preparation::unopenable: dropLocks(file); raiseError(70, "lock", file.dosPath);
    default: break;
    }
    return kept;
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
    markComplete(file);
    placeScript(file, false);
    dropLocks(file);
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
    if (ftruncateRetrying(file.fd, static_cast<off_t>(size)) != 0 ||
        lseek(file.fd, static_cast<off_t>(size), SEEK_SET) < 0)
        failOutput(file, errno, "write");
    file.written = size;
    if (fsyncRetrying(file.fd) != 0) failOutput(file, errno, "sync");
}
