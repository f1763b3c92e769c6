// The number of workers of a run.
#include "frame_order.h"

#include <cstdlib>
#include <cstring>
#include <thread>

#include "host.h"

namespace {

const int MAX_WORKERS = 64;

} // namespace

int frame_workers(void)
{
    // QUORALEN_JOBS: a whole number from 1 to 64, nothing else.
    if (const char *jobs = host_getenv("QUORALEN_JOBS")) {
        char *end = nullptr;
        const long value = std::strtol(jobs, &end, 10);
        if (end != jobs && *end == '\0' && jobs[0] >= '0' && jobs[0] <= '9' && value >= 1 &&
            value <= MAX_WORKERS)
            return static_cast<int>(value);
    }
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores == 0)
        return 1;
    return cores > unsigned(MAX_WORKERS) ? MAX_WORKERS : static_cast<int>(cores);
}
