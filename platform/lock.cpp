// SPDX-License-Identifier: GPL-3.0-or-later
// The run's claim on its script: the side file made and locked, a live run's turned away, a
// dead run's held and settled.
#include "platform/outfile_private.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/text.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/retrying.h"

namespace velmor::platform {
using namespace velmor::core;

namespace {

// A side file holds what the target will: no more open to others than the target is.
void takeTargetMode(const OutputFile& file, int fd) {
    struct stat st;
    if (file.targetFd >= 0 && fstat(file.targetFd, &st) == 0) fchmod(fd, st.st_mode & 0777);
}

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

} // namespace

// `held` when another open file holds the lock: a live run.
Lock lockNow(int fd) {
    if (flockRetrying(fd, LOCK_EX | LOCK_NB) == 0) return Lock::taken;
    return errno == EWOULDBLOCK ? Lock::held : Lock::unsupported;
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
        takeTargetMode(file, fd);
    }
    return done(Preparation::ready);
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
    if (err != 0 && !sideFileGoesElsewhere(err, file.targetExisted)) {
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
    takeTargetMode(file, fd);
    file.fd = fd;
    file.copyInto = true;
}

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

} // namespace velmor::platform
