// SPDX-License-Identifier: GPL-3.0-or-later
// How the finished script takes the target's place: the rename-or-copy decision, the identity
// carried over, the copy into the target and its undoing.
#include "platform/outfile_private.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "platform/error.h"
#include "platform/retrying.h"

namespace velmor::platform {
using namespace velmor::core;

namespace {

// One step along a symbolic link: `path` becomes what it points to. False where it is no link.
bool followLinkOnce(std::string& path) {
    char link[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
    if (n < 0) return false;
    const std::string to(link, static_cast<std::size_t>(n));
    path = to.starts_with("/") ? to : path.substr(0, path.rfind('/') + 1) + to;
    return true;
}

// Where a link that points to no file yet would make it: the last link's destination, in the
// real folder it names. Empty when that folder is not there either, or the links go round.
std::string danglingLinkFile(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        if (!followLinkOnce(path)) break;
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

// A bind-mounted file cannot be renamed over, nor removed.
bool isMountPoint(const std::string& path) {
    struct statx sx;
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS, &sx) != 0) return false;
    return (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
           (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

} // namespace

bool renameKeepsFile(const struct stat& st, const std::string& path) {
    return st.st_uid == geteuid() && st.st_nlink == 1 && !isMountPoint(path);
}

bool sideFileGoesElsewhere(int err, bool targetExisted) {
    return err == EEXIST || (targetExisted && (err == EACCES || err == EPERM));
}

// The last file a chain of links names, whether it is there or not.
std::string linkDestination(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        if (!followLinkOnce(path)) break;
    }
    return std::filesystem::path(path).lexically_normal().string();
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
    file.copyInto = exists && !renameKeepsFile(st, replaced);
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
    if (!sideFileGoesElsewhere(sideErr, exists)) {
        err = sideErr;
        dropLocks(file);
        closeIfOpen(file.fd);
        return Preparation::failed;
    }
    return Preparation::ready;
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

} // namespace velmor::platform
