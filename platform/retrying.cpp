// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/retrying.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace velmor::platform {

namespace {

// Repeats one system call for as long as it fails with EINTR; the wrappers below each hand it
// their call as a lambda. errno counts only after a negative result, since a success can leave an
// old EINTR standing there. A short read or write is a result like any other and goes back as it
// is, so a caller that needs all its bytes loops itself, as copyBytes does.
template <typename Call> auto retried(Call call) {
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) return result;
    }
}

} // namespace

ssize_t readRetrying(int fd, void* into, std::size_t size) {
    return retried([&] { return read(fd, into, size); });
}

ssize_t preadRetrying(int fd, void* into, std::size_t size, off_t at) {
    return retried([&] { return pread(fd, into, size, at); });
}

ssize_t writeRetrying(int fd, const void* from, std::size_t size) {
    return retried([&] { return write(fd, from, size); });
}

ssize_t pwriteRetrying(int fd, const void* from, std::size_t size, off_t at) {
    return retried([&] { return pwrite(fd, from, size, at); });
}

int openRetrying(const std::string& path, int flags, mode_t mode) {
    return retried([&] { return open(path.c_str(), flags, mode); });
}

int fsyncRetrying(int fd) {
    return retried([&] { return fsync(fd); });
}

int ftruncateRetrying(int fd, off_t size) {
    return retried([&] { return ftruncate(fd, size); });
}

int renameRetrying(const std::string& from, const std::string& to) {
    return retried([&] { return std::rename(from.c_str(), to.c_str()); });
}

// The kernel checks for `to` and renames in one step, so no file made in between can be
// overwritten.
int renameNoReplaceRetrying(const std::string& from, const std::string& to) {
    return retried(
        [&] { return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE); });
}

// With LOCK_NB a lock held elsewhere gives EWOULDBLOCK, which comes back at once instead of being
// tried again.
int flockRetrying(int fd, int operation) {
    return retried([&] { return flock(fd, operation); });
}

} // namespace velmor::platform
