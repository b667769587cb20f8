// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/error.h"

using namespace velmor::core;
using namespace velmor::platform;

namespace {

TEST(Error, ErrnoCodes) {
    struct Case {
        int err;
        int code;
    };
    // Several causes share one code: ENOSPC, EDQUOT and EFBIG all give 61, so a full disk, a
    // used-up quota and a size limit look alike to the caller. Even 0, which is no error, gives
    // 75.
    const Case cases[] = {
        {ENOENT, 53}, {ENOTDIR, 76}, {ENXIO, 68},        {ENODEV, 68}, {EROFS, 70}, {EBUSY, 70},
        {EAGAIN, 70}, {EACCES, 75},  {EPERM, 75},        {EISDIR, 75}, {ELOOP, 75}, {ETXTBSY, 75},
        {EBADF, 75},  {ENOSPC, 61},  {EDQUOT, 61},       {EFBIG, 61},  {EIO, 57},   {EINVAL, 64},
        {EILSEQ, 64}, {EMFILE, 67},  {ENAMETOOLONG, 64}, {ENFILE, 67}, {ENOMEM, 7}, {EXDEV, 75},
        {EPIPE, 57},  {0, 75},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorCodeForErrno(c.err), c.code) << "errno " << c.err;
}

TEST(Error, RaisedErrorsCarryCodeOperationAndPath) {
    try {
        raiseErrno(ENOSPC, "write", "C:\\SP\\VELMOR.DO");
        // Reached only if nothing was thrown; FAIL also returns, so the later blocks do not run.
        FAIL();
    } catch (const RunError& e) {
        EXPECT_EQ(e.code, 61);
        EXPECT_EQ(e.operation, "write");
        EXPECT_EQ(e.path, "C:\\SP\\VELMOR.DO");
        EXPECT_EQ(e.ending, Ending::error);
    }
    try {
        raiseSignalled(15);
        FAIL();
    } catch (const RunError& e) {
        // Here the code is the signal number itself, not an error code from the table, so a reader
        // of RunError must look at the ending first.
        EXPECT_EQ(e.code, 15);
        EXPECT_EQ(e.ending, Ending::signalled);
    }
    try {
        raiseInterrupt();
        FAIL();
    } catch (const RunError& e) {
        EXPECT_EQ(e.ending, Ending::interrupted);
    }
}

} // namespace
