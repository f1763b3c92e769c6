// SPDX-License-Identifier: MIT
// The codec's instruction set level: found once from the processor's
// features, and lowered on request.
#include "codec_levels.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

codec_level detect_level()
{
#if CODEC_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
        __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2"))
        return CODEC_AVX512;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
        __builtin_cpu_supports("popcnt"))
        return CODEC_AVX2;
    if (__builtin_cpu_supports("sse2"))
        return CODEC_SSE2;
#endif
    return CODEC_PLAIN;
}

}  // namespace

codec_level codec_machine_level()
{
    static const codec_level machine = detect_level();
    return machine;
}

// MAGIMAGE_LEVEL's names of the levels, by level.
const char *const LEVEL_NAMES[CODEC_LEVELS] = {"plain", "sse2", "avx2", "avx512"};

const char *codec_level_name(codec_level level)
{
    return level >= CODEC_PLAIN && int(level) < CODEC_LEVELS ? LEVEL_NAMES[level] : "?";
}

codec_level codec_starting_level(const char *forced)
{
    const codec_level machine = codec_machine_level();
    for (int level = CODEC_PLAIN; level < CODEC_LEVELS; ++level)
        if (forced != nullptr && std::strcmp(forced, LEVEL_NAMES[level]) == 0)
            return level < machine ? static_cast<codec_level>(level) : machine;
    return machine;
}

namespace {

// The level in use, set to the starting one on the first call: the
// environment is read once, by whichever thread asks first, and every
// other thread waits for it.
std::atomic<int> &level_in_use()
{
    static std::atomic<int> level{codec_starting_level(std::getenv("MAGIMAGE_LEVEL"))};
    return level;
}

}  // namespace

codec_level codec_level_in_use()
{
    return static_cast<codec_level>(level_in_use().load(std::memory_order_relaxed));
}

codec_level codec_use_level(codec_level level)
{
    const codec_level machine = codec_machine_level();
    const codec_level used = level < CODEC_PLAIN ? CODEC_PLAIN : level > machine ? machine : level;
    level_in_use().store(used, std::memory_order_relaxed);
    return used;
}
