// SPDX-License-Identifier: MIT
// The programs' entry on Windows: the arguments arrive as UTF-16 and pass in
// the program's encoding of names (HOST_PROGRAM_NAMES, one object for each):
// code page 932 bytes for the original programs (a character the code page
// lacks becomes '?', which no file name holds), UTF-8 for the newer tools,
// whose every name the host layer then takes as UTF-8.  The standard streams
// are binary: a line feed stays LF, the bytes as on POSIX.
#include "host.h"
#include "host_windows_names.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

int wmain(int argc, wchar_t **argv)
{
    set_name_encoding(HOST_PROGRAM_NAMES);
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
                arguments.push_back(narrow_name(argv[k]));
            std::vector<char *> pointers;
            for (std::string &argument : arguments)
                pointers.push_back(argument.data());
            pointers.push_back(nullptr);
            status = program_main(argc, pointers.data());
        })) {
        host_fail_for_memory();
        return 1;
    }
    return status;
}
