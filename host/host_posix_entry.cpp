// SPDX-License-Identifier: MIT
// The programs' entry on POSIX: the arguments are bytes and pass as they are.
// An allocation failure that a program let through ends its run as a failure
// of memory does, instead of aborting the process with its files left.
#include "host.h"

int main(int argc, char **argv)
{
    int status = 1;
    if (!step_with_memory([&] { status = program_main(argc, argv); })) {
        host_fail_for_memory();
        return 1;
    }
    return status;
}
