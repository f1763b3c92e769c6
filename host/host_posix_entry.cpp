// The programs' entry on POSIX: the arguments are bytes and pass as they are.
#include "host.h"

int main(int argc, char **argv)
{
    return program_main(argc, argv);
}
