// SPDX-License-Identifier: MIT
// The open failure shim's place in the Windows build: Windows has no
// LD_PRELOAD, so the tests that preload the shim skip there.
int open_failure_shim_absent(void)
{
    return 0;
}
