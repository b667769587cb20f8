// SPDX-License-Identifier: GPL-3.0-or-later
// What a cut-off run left on its way into place, settled by the next run.
#include "platform/outfile_private.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/error.h"
#include "platform/retrying.h"

namespace velmor::platform {
using namespace velmor::core;

namespace {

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
    file.copyInto = file.targetExisted && !renameKeepsFile(st, target);
}

} // namespace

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

} // namespace velmor::platform
