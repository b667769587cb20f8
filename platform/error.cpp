// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/error.h"

#include <cerrno>

namespace velmor::platform {
using namespace velmor::core;

// Turns a failed system call's errno into a raised error: the number is mapped to a report code,
// while operation and path are passed on as given.
void raiseErrno(int err, const std::string& operation, const std::string& path) {
    raiseError(errorCodeForErrno(err), operation, path);
}

int errorCodeForErrno(int err) {
    switch (err) {
    case ENOENT: return 53;
    case ENOTDIR: return 76;
    case ENXIO:
    case ENODEV: return 68;
    case EROFS:
    case EBUSY:
    // On Linux EWOULDBLOCK has this same value, so a case of its own would not compile.
    case EAGAIN: return 70;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return 61;
    case EIO:
    case EPIPE: return 57; // the reader of a FIFO script went away
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ: return 64;
    case EMFILE:
    case ENFILE: return 67;
    case ENOMEM: return 7;
    default: return 75;
    }
}

} // namespace velmor::platform
