// SPDX-License-Identifier: MIT
// The number of workers of a run.
#include "frame_order.h"

#include <cstdlib>
#include <cstring>

#include "host.h"

namespace {

const int MAX_WORKERS = 64;

} // namespace

int frame_workers(int64_t frames)
{
    // QUORALEN_JOBS: a whole number from 1 to 64, nothing else.
    if (const char *jobs = host_getenv("QUORALEN_JOBS")) {
        char *end = nullptr;
        const long value = std::strtol(jobs, &end, 10);
        if (end != jobs && *end == '\0' && jobs[0] >= '0' && jobs[0] <= '9' && value >= 1 &&
            value <= MAX_WORKERS)
            return static_cast<int>(value);
    }
    // The cores this process may run on (its affinity), not the machine's:
    // threads beyond them only wait for one another.
    const int cores = host_cpu_count();
    return workers_for_frames(frames, cores > MAX_WORKERS ? MAX_WORKERS : cores);
}

int workers_for_frames(int64_t frames, int workers)
{
    if (frames >= 0 && frames < workers)
        return frames > 1 ? static_cast<int>(frames) : 1;
    return workers;
}
