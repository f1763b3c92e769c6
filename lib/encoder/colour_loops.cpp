// SPDX-License-Identifier: MIT
// The colour lookup of many pixels at once.
//
// The plain loop finds every pixel's colour by its probe sequence.  The
// AVX2 and AVX-512 loops take 8 and 16 pixels at once: their colours spread
// to 32-bit lanes, each lane's first slot computed as colour_table_slot does,
// the first-look words of those slots gathered (and the second-look words
// for the lanes whose first word names another colour), and a pixel found
// where its word names its colour (colour_lookup.h); the pixels after the
// last whole group go through the plain loop.  A group whose pixels all have
// the colour of the one before it takes that pixel's word without a lookup.
// The SSE2 level, without a gather, takes the plain loop.
//
// (The AVX-512 loop takes the masked forms of some instructions: gcc 12
// warns of the unmasked ones' undefined start value.)
#include "colour_loops.h"

#include <cstring>

#if CODEC_X86
#include <immintrin.h>
#endif

namespace {

void look_up_plain(const colour_table &table, const uint8_t *rgb, int from, int count,
                   uint8_t *indexes, missed_pixels *missed)
{
    for (int i = from; i < count; ++i) {
        const int index = find_colour(table, colour_key_at(rgb + 3 * i));
        if (index < 0)
            missed->bits[i / 64] |= uint64_t(1) << (i % 64);
        else
            indexes[i] = static_cast<uint8_t>(index);
    }
}

#if CODEC_X86
constexpr uint32_t COLOUR_MARK = 0x1000000u;    // colour_key's mark
constexpr uint32_t SLOT_FACTOR = 0x9E3779B1u;   // colour_table_slot's

CODEC_TARGET_AVX2 void look_up_avx2(const colour_table &table, const uint8_t *rgb, int count,
                                    uint8_t *indexes, missed_pixels *missed)
{
    // Pixels 0 to 3 from the low lane's 12 bytes, 4 to 7 from the high
    // lane's, each into 32 bits with a zero top byte.
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
                                            0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i index_bytes = _mm256_setr_epi8(
        0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
        0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i lanes_together = _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1);
    const int *const first_look = reinterpret_cast<const int *>(table.first_look);
    const int *const second_look = reinterpret_cast<const int *>(table.second_look);
    const __m256i last_lane = _mm256_set1_epi32(7);
    // The pixel before the group: its colour (none at first), its word, and
    // whether it was missed.
    __m256i before = _mm256_set1_epi32(-1), before_word = _mm256_setzero_si256();
    unsigned before_missed = 0;
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(rgb + 3 * i));
        const __m256i colour =
            _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(bytes, lanes), spread);
        __m256i word;
        unsigned not_found;
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(colour, before)) == -1) {   // a run of one colour
            word = before_word;
            not_found = before_missed;
        } else {
            const __m256i key = _mm256_or_si256(colour, _mm256_set1_epi32(int(COLOUR_MARK)));
            const __m256i slot = _mm256_srli_epi32(
                _mm256_mullo_epi32(key, _mm256_set1_epi32(int(SLOT_FACTOR))), 32 - COLOUR_TABLE_BITS);
            word = _mm256_i32gather_epi32(first_look, slot, 4);
            __m256i found = _mm256_cmpeq_epi32(_mm256_srli_epi32(word, 8), colour);
            if (_mm256_movemask_epi8(found) != -1) {
                word = _mm256_mask_i32gather_epi32(word, second_look, slot,
                                                   _mm256_xor_si256(found, _mm256_set1_epi32(-1)), 4);
                found = _mm256_cmpeq_epi32(_mm256_srli_epi32(word, 8), colour);
            }
            not_found = ~unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(found))) & 0xFFu;
            before = _mm256_permutevar8x32_epi32(colour, last_lane);
            before_word = _mm256_permutevar8x32_epi32(word, last_lane);
            before_missed = not_found & 0x80u ? 0xFFu : 0u;
        }
        missed->bits[i / 64] |= uint64_t(not_found) << (i % 64);
        const __m256i index =
            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(word, index_bytes), lanes_together);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(indexes + i), _mm256_castsi256_si128(index));
    }
    look_up_plain(table, rgb, i, count, indexes, missed);
}

CODEC_TARGET_AVX512 void look_up_avx512(const colour_table &table, const uint8_t *rgb, int count,
                                        uint8_t *indexes, missed_pixels *missed)
{
    // Pixel j's three bytes into 32-bit lane j (the top byte cleared after).
    alignas(64) uint8_t picks[64];
    for (int j = 0; j < 16; ++j) {
        picks[4 * j] = static_cast<uint8_t>(3 * j);
        picks[4 * j + 1] = static_cast<uint8_t>(3 * j + 1);
        picks[4 * j + 2] = static_cast<uint8_t>(3 * j + 2);
        picks[4 * j + 3] = 0;
    }
    const __m512i spread = _mm512_load_si512(picks);
    const __m512i low_bytes = _mm512_set1_epi32(0xFFFFFF);
    const __m512i last_lane = _mm512_set1_epi32(15);
    // The pixel before the group: its colour (none at first), its word, and
    // whether it was missed.
    __m512i before = _mm512_set1_epi32(-1), before_word = _mm512_setzero_si512();
    __mmask16 before_missed = 0;
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512i bytes = _mm512_loadu_si512(rgb + 3 * i);
        const __m512i colour =
            _mm512_and_si512(_mm512_maskz_permutexvar_epi8(~__mmask64(0), spread, bytes), low_bytes);
        __m512i word;
        __mmask16 not_found;
        if (_mm512_cmpeq_epi32_mask(colour, before) == 0xFFFF) {   // a run of one colour
            word = before_word;
            not_found = before_missed;
        } else {
            const __m512i key = _mm512_or_si512(colour, _mm512_set1_epi32(int(COLOUR_MARK)));
            const __m512i slot = _mm512_maskz_srli_epi32(
                0xFFFF, _mm512_mullo_epi32(key, _mm512_set1_epi32(int(SLOT_FACTOR))),
                32 - COLOUR_TABLE_BITS);
            word = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xFFFF, slot,
                                               table.first_look, 4);
            __mmask16 found =
                _mm512_cmpeq_epi32_mask(_mm512_maskz_srli_epi32(0xFFFF, word, 8), colour);
            if (found != 0xFFFF) {
                word = _mm512_mask_i32gather_epi32(word, __mmask16(~found), slot, table.second_look, 4);
                found = _mm512_cmpeq_epi32_mask(_mm512_maskz_srli_epi32(0xFFFF, word, 8), colour);
            }
            not_found = __mmask16(~found);
            before = _mm512_maskz_permutexvar_epi32(0xFFFF, last_lane, colour);
            before_word = _mm512_maskz_permutexvar_epi32(0xFFFF, last_lane, word);
            before_missed = not_found & 0x8000 ? 0xFFFF : 0;
        }
        missed->bits[i / 64] |= uint64_t(not_found) << (i % 64);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(indexes + i),
                         _mm512_maskz_cvtepi32_epi8(0xFFFF, word));
    }
    look_up_plain(table, rgb, i, count, indexes, missed);
}
#endif

// What every level's lookup shares: the marks cleared first, and the plain
// loop for a table whose first-look words are not set up yet (no colours).
template <void (*LOOK_UP)(const colour_table &, const uint8_t *, int, uint8_t *, missed_pixels *)>
void look_up_at_level(const colour_table &table, const uint8_t *rgb, int count, uint8_t *indexes,
                      missed_pixels *missed)
{
    std::memset(missed, 0, sizeof *missed);
    if (table.count == 0)
        look_up_plain(table, rgb, 0, count, indexes, missed);
    else
        LOOK_UP(table, rgb, count, indexes, missed);
}

// All of a lookup by the plain loop.
void look_up_all_plain(const colour_table &table, const uint8_t *rgb, int count,
                       uint8_t *indexes, missed_pixels *missed)
{
    look_up_plain(table, rgb, 0, count, indexes, missed);
}

constexpr colour_loops PLAIN_LOOPS = {look_up_at_level<look_up_all_plain>};

// By level; a level without a loop of its own takes the one below.
constexpr colour_loops LOOPS[CODEC_LEVELS] = {
    PLAIN_LOOPS,
    PLAIN_LOOPS,
#if CODEC_X86
    {look_up_at_level<look_up_avx2>},
    {look_up_at_level<look_up_avx512>},
#else
    PLAIN_LOOPS,
    PLAIN_LOOPS,
#endif
};

}  // namespace

const colour_loops *colour_loops_at(codec_level level)
{
    return codec_loops_at(LOOPS, level);
}

const colour_loops &colour_loops_in_use()
{
    return codec_loops_in_use(LOOPS);
}
