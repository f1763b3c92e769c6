// SPDX-License-Identifier: MIT
// The programs' entry on Windows: the arguments arrive as UTF-16 and pass as
// code page 932 bytes (a character the code page lacks becomes '?', which no
// file name holds).  The standard streams are binary: a line feed stays LF,
// the bytes as on POSIX.  Each argument's UTF-8 is kept for
// host_argument_utf8.
#include "host.h"
#include "host_windows_names.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

int wmain(int argc, wchar_t **argv)
{
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // An allocation failure that a program let through ends its run as a
    // failure of memory does, instead of aborting the process with its
    // files left.
    int status = 1;
    if (!step_with_memory([&] {
            std::vector<std::string> arguments;
            for (int k = 0; k < argc; ++k)
                arguments.push_back(cp932_name(argv[k]));
            std::vector<char *> pointers;
            for (int k = 0; k < argc; ++k) {
                pointers.push_back(arguments[static_cast<size_t>(k)].data());
                keep_argument_utf8(pointers.back(), argv[k]);
            }
            pointers.push_back(nullptr);
            status = program_main(argc, pointers.data());
        })) {
        host_fail_for_memory();
        return 1;
    }
    return status;
}
