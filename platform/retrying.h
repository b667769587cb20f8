// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The system calls that a signal can cut short, each taken again until it is not: the signal
// handlers are installed without SA_RESTART, so that a blocked read or wait wakes for them.
// Each returns what the call returns, errno set as it leaves it. close() has none: after EINTR
// Linux has closed the descriptor all the same, and closing it again could close another's.
#include <string>
#include <sys/types.h>

namespace velmor::platform {

ssize_t readRetrying(int fd, void* into, std::size_t size);
ssize_t preadRetrying(int fd, void* into, std::size_t size, off_t at);
ssize_t writeRetrying(int fd, const void* from, std::size_t size);
ssize_t pwriteRetrying(int fd, const void* from, std::size_t size, off_t at);
int openRetrying(const std::string& path, int flags, mode_t mode = 0666);
int fsyncRetrying(int fd);
int ftruncateRetrying(int fd, off_t size);
int renameRetrying(const std::string& from, const std::string& to);
// Fails with EEXIST where `to` is there.
int renameNoReplaceRetrying(const std::string& from, const std::string& to);
int flockRetrying(int fd, int operation);

} // namespace velmor::platform
