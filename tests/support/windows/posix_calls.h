// SPDX-License-Identifier: MIT
// posix_calls.h - the POSIX calls the tests make, for their Windows build
// (included ahead of every test source there).  Names are code page 932
// bytes, as the programs' names are.  What Windows has its own form of
// (directories, links, the environment) works; what it lacks (FIFOs) fails
// with ENOSYS, and the tests that need it skip (SKIP_WITHOUT_POSIX).
#ifndef POSIX_CALLS_H
#define POSIX_CALLS_H

#include <sys/stat.h>
#include <sys/types.h>
#include <io.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

int mkdir(const char *path, unsigned mode);
int lstat(const char *path, struct stat *info);
int symlink(const char *target, const char *path);
int link(const char *existing, const char *path);
int setenv(const char *name, const char *value, int overwrite);
int unsetenv(const char *name);
int mkfifo(const char *path, unsigned mode);

// tmpfile as POSIX has it: a fresh file of a name no other process takes,
// gone when closed.  The C run-time's own names its files after a counter of
// its process, in the root of the drive, where test programs running at
// once take each other's.
FILE *scratch_tmpfile(void);
namespace std {
using ::scratch_tmpfile;
}
#define tmpfile scratch_tmpfile

#ifndef SIGXFSZ
#define SIGXFSZ 25
#endif

#endif
