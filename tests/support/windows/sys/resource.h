// SPDX-License-Identifier: MIT
// sys/resource.h for the tests' Windows build: Windows has no limit on the
// size of the files a process writes; setrlimit fails with ENOSYS and the
// tests that need it skip.
#ifndef TEST_SYS_RESOURCE_H
#define TEST_SYS_RESOURCE_H

typedef unsigned long long rlim_t;
struct rlimit {
    rlim_t rlim_cur;
    rlim_t rlim_max;
};
#define RLIMIT_FSIZE 1
#define RLIM_INFINITY (~0ull)

int getrlimit(int resource, struct rlimit *limit);
int setrlimit(int resource, const struct rlimit *limit);

#endif
