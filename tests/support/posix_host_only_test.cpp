// SPDX-License-Identifier: MIT
// The Windows build's stand-in for a test program built on POSIX and glibc
// (the host layer's system calls, terminals, seccomp filters, glibc's custom
// streams): one test that skips, saying so.
#include <gtest/gtest.h>

TEST(PosixOnly, ThisTestProgramRunsOnPosix)
{
    GTEST_SKIP() << "this test program is built on POSIX and glibc facilities "
                    "(system calls, terminals, seccomp, custom streams)";
}
