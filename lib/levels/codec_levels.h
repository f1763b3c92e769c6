// SPDX-License-Identifier: MIT
// codec_levels.h - the instruction set levels that the codec's inner loops
// are built for, and the one they use.
//
// Each loop that has faster forms has a plain one in portable C++ and, on
// x86 with gcc or clang, forms for SSE2, AVX2 and AVX-512 (with the byte and
// word instructions of AVX-512BW, VL, VBMI and VBMI2), each compiled for its
// instructions through a target attribute, so that one build runs on every
// x86 machine.  The level in use is the best one the machine runs, or the
// one the environment variable MAGIMAGE_LEVEL names (plain, sse2, avx2 or
// avx512; at most the machine's; another value is ignored), for tests and
// benchmarks; tests lower it to compare every level with the plain loops.
// All levels give the same bytes.
//
// Each family of loops (the decoder's, the encoder's, the colour lookup's)
// is a struct of function pointers with one instance per level, in an array
// by level; the codec calls through the instance of the level in use, which
// is chosen on first use (codec_level_in_use) and moved only by
// codec_use_level.  Tests take each level's instance directly.
#ifndef CODEC_LEVELS_H
#define CODEC_LEVELS_H

enum codec_level : int {
    CODEC_PLAIN = 0,
    CODEC_SSE2 = 1,
    CODEC_AVX2 = 2,
    CODEC_AVX512 = 3,
};

enum : int { CODEC_LEVELS = 4 };

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define CODEC_X86 1
#define CODEC_TARGET_SSE2 __attribute__((target("sse2")))
#define CODEC_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))
#define CODEC_TARGET_AVX512                                                                    \
    __attribute__((target("avx2,bmi,bmi2,popcnt,avx512f,avx512bw,avx512vl,avx512vbmi,"        \
                          "avx512vbmi2")))
#else
#define CODEC_X86 0
#endif

// The name that MAGIMAGE_LEVEL gives `level` ("?" for no level).
const char *codec_level_name(codec_level level);
// The best level this machine runs (CODEC_PLAIN off x86).
codec_level codec_machine_level();
// The level that a run starts with when MAGIMAGE_LEVEL is `forced` (null:
// not set): the named level, at most the machine's; the machine's for a
// null or unknown name.
codec_level codec_starting_level(const char *forced);
// The level the loops use: the starting one (found on the first call, by
// whichever thread makes it), unless lowered.
codec_level codec_level_in_use();
// Sets the level in use, at most the machine's; gives the level now in use.
codec_level codec_use_level(codec_level level);

// Of a family's loop tables by level, the one of `level`; null for a level
// above the machine's (which it cannot run).
template <class Loops>
const Loops *codec_loops_at(const Loops (&by_level)[CODEC_LEVELS], codec_level level)
{
    return level >= CODEC_PLAIN && level <= codec_machine_level() ? &by_level[level] : nullptr;
}

// Of a family's loop tables by level, the one of the level in use.
template <class Loops> const Loops &codec_loops_in_use(const Loops (&by_level)[CODEC_LEVELS])
{
    return by_level[codec_level_in_use()];
}

#endif
