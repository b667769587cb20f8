// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the Linux side's failures become Velmor's error codes.
#include <string>

#include "core/error.h"

namespace velmor::platform {
using namespace velmor::core;

// Raise the error that an errno value stands for (see errorCodeForErrno).
[[noreturn]] void raiseErrno(int err, const std::string& operation, const std::string& path = {});

// The report code of an errno value: ENOENT 53, ENOTDIR 76, ENXIO/ENODEV 68, EROFS/EBUSY/EAGAIN 70,
// ENOSPC/EDQUOT/EFBIG 61, EIO/EPIPE 57, ENAMETOOLONG/EINVAL/EILSEQ 64, EMFILE/ENFILE 67, ENOMEM 7,
// everything else (EACCES, EPERM, EISDIR, ELOOP, ETXTBSY, ...) 75.
int errorCodeForErrno(int err);

} // namespace velmor::platform
