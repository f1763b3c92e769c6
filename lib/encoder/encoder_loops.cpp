// SPDX-License-Identifier: MIT
// The encoder's inner loops at each instruction set level.
//
// Units.  The plain loops take a line in pieces of MATCH_PIECE units: every
// trial over the whole piece into a mask of one bit per trial for each unit
// (the lowest bit set names the flag), stopping once every unit of the
// piece has a match.  The SSE2, AVX2 and AVX-512 loops take blocks of 8, 16
// and 32 units in the same way, keeping the flag of each unit's first match
// and which units have one; in the first block a trial's lanes left of its
// first unit (whose candidates lie in the margin before the ring row) count
// as no match.  The last block ends at the line's end and may overlap the
// one before: its first units are then coded again, to the same flags, and
// give no new units.  A line shorter than a block takes the plain loop.
// The new units of a block are gathered with their two bytes swapped: one at
// a time (SSE2), through a table of byte shuffles for every 8-bit mask
// (AVX2), or by the compress instruction (AVX-512).
//
// Flag changes are taken 32 or 64 flag bytes at once in the same ways by the
// AVX2 and AVX-512 loops (the AVX-512 loop takes the line's last ones
// through masks too).
//
// Packing: the indexes of two pixels become one byte, two such bytes one
// unit, with shifts and ors as in the plain loop (so that the bytes are the
// same whatever the indexes).
#include "encoder_loops.h"

#include <array>
#include <bit>
#include <cstring>

#include "reversed_bytes.h"

#if CODEC_X86
#include <immintrin.h>
#endif

namespace {

constexpr int MAX_TRIALS = MAG_FLAGS - 1;

// ---------------------------------------------------------------------------
// Plain

// Unit k of a line: its pixels' indexes packed from the high bits down,
// filler pixels of index 0 past the line's end.
inline unsigned pack_unit(const uint8_t *indexes, int32_t width, int32_t k, int colours)
{
    if (colours == 256) {
        const int32_t x = 2 * k;
        if (x + 2 <= width)
            return unsigned(indexes[x]) << 8 | indexes[x + 1];
        return x < width ? unsigned(indexes[x]) << 8 : 0u;
    }
    const int32_t x = 4 * k;
    if (x + 4 <= width)
        return unsigned(indexes[x]) << 12 | unsigned(indexes[x + 1]) << 8 |
               unsigned(indexes[x + 2]) << 4 | indexes[x + 3];
    unsigned unit = 0;
    for (int32_t i = x; i < x + 4; ++i)
        unit = unit << 4 | (i < width ? indexes[i] : 0u);
    return unit;
}

// Units [from, units) of a line: the whole ones in a tight loop, the last
// ones (with filler pixels) one by one.
void pack_units_plain(const uint8_t *indexes, int32_t width, int colours, int32_t from,
                      int32_t units, uint16_t *row)
{
    const int32_t whole = width / mag_pixels_per_unit(colours);
    int32_t k = from;
    if (colours == 256) {
        for (; k < whole; ++k)
            row[k] = static_cast<uint16_t>(indexes[2 * k] << 8 | indexes[2 * k + 1]);
    } else {
        for (; k < whole; ++k) {
            const uint8_t *x = indexes + 4 * k;
            row[k] = static_cast<uint16_t>(x[0] << 12 | x[1] << 8 | x[2] << 4 | x[3]);
        }
    }
    for (; k < units; ++k)
        row[k] = static_cast<uint16_t>(pack_unit(indexes, width, k, colours));
}

constexpr int32_t MATCH_PIECE = 32;

// The flag of a trial mask: the flag of its lowest bit, 0 for no bit.
struct flag_of_mask {
    uint8_t flag[MAX_TRIALS + 2] = {};   // by the lowest bit's number; [16]: 0

    flag_of_mask(const line_trial *trials, int count)
    {
        for (int t = 0; t < count; ++t)
            flag[t] = static_cast<uint8_t>(trials[t].flag);
    }
    int operator()(uint16_t mask) const
    {
        return flag[std::countr_zero(uint32_t(mask) | 0x10000u)];
    }
};

// Unit `unit` high byte first at `out`.
inline void put_unit(uint8_t *out, uint16_t unit)
{
    out[0] = static_cast<uint8_t>(unit >> 8);
    out[1] = static_cast<uint8_t>(unit & 0xFF);
}

size_t code_units_plain(const line_trial *trials, int count, const uint16_t *row,
                        int32_t units, uint8_t *flag_bytes, uint8_t *new_bytes)
{
    const flag_of_mask flag_of(trials, count);
    size_t used = 0;
    for (int32_t start = 0; start < units; start += MATCH_PIECE) {
        const int32_t end = start + MATCH_PIECE < units ? start + MATCH_PIECE : units;
        // Bit t of matches[k - start]: trial t's position holds unit k.
        uint16_t matches[MATCH_PIECE] = {};
        for (int t = 0; t < count; ++t) {
            const uint16_t bit = static_cast<uint16_t>(1u << t);
            const int32_t shift = trials[t].first_unit;
            const uint16_t *from_row = trials[t].from_row;   // unit k's at from_row[k - shift]
            const int32_t first = start > shift ? start : shift;
            unsigned unmatched = first > start ? 1u : 0u;
            for (int32_t k = first; k < end; ++k) {
                uint16_t &m = matches[k - start];
                m |= static_cast<uint16_t>(-(row[k] == from_row[k - shift]) & bit);
                unmatched |= m == 0 ? 1u : 0u;
            }
            if (unmatched == 0)
                break;
        }
        // Two units a flag byte; each unit is written, and kept when its
        // flag is 0.
        for (int32_t k = start; k < end; k += 2) {
            const int high = flag_of(matches[k - start]);
            const int low = flag_of(matches[k + 1 - start]);
            put_unit(new_bytes + used, row[k]);
            used += high == 0 ? 2 : 0;
            put_unit(new_bytes + used, row[k + 1]);
            used += low == 0 ? 2 : 0;
            flag_bytes[k / 2] = static_cast<uint8_t>(high << 4 | low);
        }
    }
    return used;
}

void put_flag_changes_plain(const uint8_t *flag_bytes, uint8_t *above, int32_t count,
                            flag_a_writer *flag_a, uint8_t **flag_b)
{
    uint8_t *b = *flag_b;
    for (int32_t c = 0; c < count; c += 32) {
        const int n = count - c < 32 ? count - c : 32;
        uint32_t bits = 0;
        for (int i = 0; i < n; ++i) {
            const uint8_t change = static_cast<uint8_t>(flag_bytes[c + i] ^ above[c + i]);
            above[c + i] = flag_bytes[c + i];
            bits = bits << 1 | (change != 0 ? 1u : 0u);
            *b = change;
            b += change != 0 ? 1 : 0;
        }
        put_flag_a_bits(flag_a, bits, n);
    }
    *flag_b = b;
}

#if CODEC_X86
// ---------------------------------------------------------------------------
// What the SIMD loops share

// The first unit from which every trial's position lies inside the line.
constexpr int32_t FIRST_WHOLE_UNIT = MAG_FURTHEST_COPY_LEFT;

// The blocks of n units of a line of `units` units (at least n), one after
// the other, the last one ending at the line's end.
struct unit_blocks {
    int32_t n, units;
    int32_t end = 0;   // of the blocks so far

    bool more() const { return end < units; }
    // The next block's first unit; *done gets the number of its units
    // that the block before coded already.
    int32_t next(int *done)
    {
        const int32_t k = end + n <= units ? end : units - n;
        *done = int(end - k);
        end = k + n;
        return k;
    }
};

// For every 8-bit mask: the byte shuffle that gathers the 16-bit units of
// the mask's set bits, each with its two bytes swapped, to the front.
constexpr std::array<std::array<uint8_t, 16>, 256> make_unit_picks()
{
    std::array<std::array<uint8_t, 16>, 256> picks{};
    for (int mask = 0; mask < 256; ++mask) {
        int at = 0;
        for (int i = 0; i < 8; ++i)
            if (mask & (1 << i)) {
                picks[mask][at++] = static_cast<uint8_t>(2 * i + 1);
                picks[mask][at++] = static_cast<uint8_t>(2 * i);
            }
        while (at < 16)
            picks[mask][at++] = 0x80;
    }
    return picks;
}
alignas(16) constexpr std::array<std::array<uint8_t, 16>, 256> UNIT_PICKS = make_unit_picks();

// For every 8-bit mask: the byte shuffle that gathers the bytes of its set
// bits to the front.
constexpr std::array<std::array<uint8_t, 8>, 256> make_byte_picks()
{
    std::array<std::array<uint8_t, 8>, 256> picks{};
    for (int mask = 0; mask < 256; ++mask) {
        int at = 0;
        for (int i = 0; i < 8; ++i)
            if (mask & (1 << i))
                picks[mask][at++] = static_cast<uint8_t>(i);
        while (at < 8)
            picks[mask][at++] = 0x80;
    }
    return picks;
}
alignas(8) constexpr std::array<std::array<uint8_t, 8>, 256> BYTE_PICKS = make_byte_picks();

// Flag A bits for n flag bytes (at most 64) from a mask with bit i set for
// flag byte i that changed.
inline void put_changed_bits(flag_a_writer *flag_a, uint64_t changed, int n)
{
    uint64_t bits = 0;   // flag byte 0 highest
    for (int i = 0; i < 8; ++i)
        bits = bits << 8 | REVERSED_BYTES[(changed >> 8 * i) & 0xFF];
    bits >>= 64 - n;
    if (n > 32)
        put_flag_a_bits(flag_a, uint32_t(bits >> 32), n - 32);
    put_flag_a_bits(flag_a, uint32_t(bits), n > 32 ? 32 : n);
}

// ---------------------------------------------------------------------------
// SSE2: 8 units at once (flag changes: the plain loop)

CODEC_TARGET_SSE2 void pack_units_sse2(const uint8_t *indexes, int32_t width, int colours,
                                       int32_t units, uint16_t *row)
{
    int32_t k = 0;
    if (colours == 256)
        for (; 2 * (k + 8) <= width; k += 8) {
            const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i *>(indexes + 2 * k));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(row + k),
                             _mm_or_si128(_mm_slli_epi16(pairs, 8), _mm_srli_epi16(pairs, 8)));
        }
    pack_units_plain(indexes, width, colours, k, units, row);
}

CODEC_TARGET_SSE2 size_t code_units_sse2(const line_trial *trials, int count, const uint16_t *row,
                                         int32_t units, uint8_t *flag_bytes, uint8_t *new_bytes)
{
    constexpr int32_t N = 8;
    if (units < N)
        return code_units_plain(trials, count, row, units, flag_bytes, new_bytes);
    __m128i flag_of[MAX_TRIALS];
    for (int t = 0; t < count; ++t)
        flag_of[t] = _mm_set1_epi16(static_cast<short>(trials[t].flag));
    const __m128i lane = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    size_t used = 0;
    for (unit_blocks blocks = {N, units}; blocks.more();) {
        int done;
        const int32_t k = blocks.next(&done);
        const __m128i unit = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + k));
        __m128i flags = _mm_setzero_si128(), found = _mm_setzero_si128();
        for (int t = 0; t < count; ++t) {
            const int32_t shift = trials[t].first_unit;
            const __m128i from =
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(trials[t].from_row + k - shift));
            __m128i equal = _mm_cmpeq_epi16(unit, from);
            if (k < FIRST_WHOLE_UNIT)   // lanes k + i < shift: no match
                equal = _mm_and_si128(equal, _mm_cmpgt_epi16(lane, _mm_set1_epi16(short(shift - k - 1))));
            flags = _mm_or_si128(flags, _mm_andnot_si128(found, _mm_and_si128(equal, flag_of[t])));
            found = _mm_or_si128(found, equal);
            if (_mm_movemask_epi8(found) == 0xFFFF)
                break;
        }
        // A flag byte from each pair of units, in the low byte of its 32 bits.
        __m128i pairs = _mm_or_si128(_mm_slli_epi32(flags, 4), _mm_srli_epi32(flags, 16));
        pairs = _mm_and_si128(pairs, _mm_set1_epi32(0xFF));
        pairs = _mm_packs_epi32(pairs, pairs);
        const int four = _mm_cvtsi128_si32(_mm_packus_epi16(pairs, pairs));
        std::memcpy(flag_bytes + k / 2, &four, 4);
        const int matched = _mm_movemask_epi8(_mm_packs_epi16(found, found));
        for (int i = done; i < N; ++i) {
            put_unit(new_bytes + used, row[k + i]);
            used += (matched >> i) & 1 ? 0 : 2;
        }
    }
    return used;
}

// ---------------------------------------------------------------------------
// AVX2: 16 units, 32 flag bytes at once

CODEC_TARGET_AVX2 void pack_units_avx2(const uint8_t *indexes, int32_t width, int colours,
                                       int32_t units, uint16_t *row)
{
    const __m256i low_bytes = _mm256_set1_epi16(0x00FF);
    int32_t k = 0;
    if (colours == 256) {
        for (; 2 * (k + 16) <= width; k += 16) {
            const __m256i pairs =
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(indexes + 2 * k));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(row + k),
                                _mm256_or_si256(_mm256_slli_epi16(pairs, 8), _mm256_srli_epi16(pairs, 8)));
        }
    } else {
        // 32 indexes: 16 bytes of two pixels, 8 units.
        for (; 4 * (k + 8) <= width; k += 8) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(indexes + 4 * k));
            const __m256i bytes = _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(x, low_bytes), 4),
                                                  _mm256_srli_epi16(x, 8));
            __m256i units8 = _mm256_or_si256(_mm256_slli_epi32(bytes, 8), _mm256_srli_epi32(bytes, 16));
            units8 = _mm256_and_si256(units8, _mm256_set1_epi32(0xFFFF));
            units8 = _mm256_permute4x64_epi64(_mm256_packus_epi32(units8, units8), 0x08);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(row + k), _mm256_castsi256_si128(units8));
        }
    }
    pack_units_plain(indexes, width, colours, k, units, row);
}

CODEC_TARGET_AVX2 size_t code_units_avx2(const line_trial *trials, int count, const uint16_t *row,
                                         int32_t units, uint8_t *flag_bytes, uint8_t *new_bytes)
{
    constexpr int32_t N = 16;
    if (units < N)
        return code_units_plain(trials, count, row, units, flag_bytes, new_bytes);
    __m256i flag_of[MAX_TRIALS];
    for (int t = 0; t < count; ++t)
        flag_of[t] = _mm256_set1_epi16(static_cast<short>(trials[t].flag));
    const __m256i lane = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    // Byte 0 of each 32 bits to the lane's first four bytes, then the two
    // lanes' four bytes side by side.
    const __m256i first_bytes = _mm256_setr_epi8(
        0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
        0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i lanes_together = _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1);
    size_t used = 0;
    for (unit_blocks blocks = {N, units}; blocks.more();) {
        int done;
        const int32_t k = blocks.next(&done);
        const __m256i unit = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + k));
        __m256i flags = _mm256_setzero_si256(), found = _mm256_setzero_si256();
        for (int t = 0; t < count; ++t) {
            const int32_t shift = trials[t].first_unit;
            const __m256i from =
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(trials[t].from_row + k - shift));
            __m256i equal = _mm256_cmpeq_epi16(unit, from);
            if (k < FIRST_WHOLE_UNIT)   // lanes k + i < shift: no match
                equal = _mm256_and_si256(
                    equal, _mm256_cmpgt_epi16(lane, _mm256_set1_epi16(short(shift - k - 1))));
            flags = _mm256_or_si256(flags,
                                    _mm256_andnot_si256(found, _mm256_and_si256(equal, flag_of[t])));
            found = _mm256_or_si256(found, equal);
            if (_mm256_movemask_epi8(found) == -1)
                break;
        }
        __m256i pairs = _mm256_or_si256(_mm256_slli_epi32(flags, 4), _mm256_srli_epi32(flags, 16));
        pairs = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(pairs, first_bytes), lanes_together);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(flag_bytes + k / 2),
                         _mm256_castsi256_si128(pairs));
        // Bits 0 to 7: units 0 to 7 matched; bits 16 to 23: units 8 to 15.
        const unsigned matched =
            unsigned(_mm256_movemask_epi8(_mm256_packs_epi16(found, _mm256_setzero_si256())));
        const unsigned fresh_units = ((~matched & 0xFFu) | (~matched >> 8 & 0xFF00u)) >> done << done;
        const unsigned fresh[2] = {fresh_units & 0xFFu, fresh_units >> 8};
        const __m128i halves[2] = {_mm256_castsi256_si128(unit), _mm256_extracti128_si256(unit, 1)};
        for (int h = 0; h < 2; ++h) {
            const __m128i pick =
                _mm_load_si128(reinterpret_cast<const __m128i *>(UNIT_PICKS[fresh[h]].data()));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(new_bytes + used),
                             _mm_shuffle_epi8(halves[h], pick));
            used += 2 * size_t(std::popcount(fresh[h]));
        }
    }
    return used;
}

CODEC_TARGET_AVX2 void put_flag_changes_avx2(const uint8_t *flag_bytes, uint8_t *above,
                                             int32_t count, flag_a_writer *flag_a,
                                             uint8_t **flag_b)
{
    constexpr int32_t N = 32;
    int32_t c = 0;
    uint8_t *b = *flag_b;
    for (; c + N <= count; c += N) {
        const __m256i now = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(flag_bytes + c));
        const __m256i then = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(above + c));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(above + c), now);
        const __m256i change = _mm256_xor_si256(now, then);
        const uint32_t changed =
            ~uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(change, _mm256_setzero_si256())));
        put_changed_bits(flag_a, changed, N);
        alignas(32) uint8_t bytes[N];
        _mm256_store_si256(reinterpret_cast<__m256i *>(bytes), change);
        for (int g = 0; g < N; g += 8) {
            const unsigned mask = (changed >> g) & 0xFFu;
            const __m128i pick =
                _mm_loadl_epi64(reinterpret_cast<const __m128i *>(BYTE_PICKS[mask].data()));
            const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(bytes + g));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(b), _mm_shuffle_epi8(eight, pick));
            b += std::popcount(mask);
        }
    }
    *flag_b = b;
    put_flag_changes_plain(flag_bytes + c, above + c, count - c, flag_a, flag_b);
}

// ---------------------------------------------------------------------------
// AVX-512: 32 units, 64 flag bytes at once
//
// (The masked forms of shifts and conversions: gcc 12 warns of the unmasked
// ones' undefined start value.)

constexpr __mmask16 ALL_16 = 0xFFFF;

CODEC_TARGET_AVX512 void pack_units_avx512(const uint8_t *indexes, int32_t width, int colours,
                                           int32_t units, uint16_t *row)
{
    const __m512i swap = _mm512_set_epi8(
        14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12, 13, 10, 11, 8, 9, 6, 7,
        4, 5, 2, 3, 0, 1, 14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12, 13, 10,
        11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
    int32_t k = 0;
    if (colours == 256) {
        for (; 2 * (k + 32) <= width; k += 32)
            _mm512_storeu_si512(row + k, _mm512_shuffle_epi8(_mm512_loadu_si512(indexes + 2 * k), swap));
    } else {
        // 64 indexes: 32 bytes of two pixels, 16 units.
        const __m512i low_bytes = _mm512_set1_epi16(0x00FF);
        for (; 4 * (k + 16) <= width; k += 16) {
            const __m512i x = _mm512_loadu_si512(indexes + 4 * k);
            const __m512i bytes = _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(x, low_bytes), 4),
                                                  _mm512_srli_epi16(x, 8));
            const __m512i units16 = _mm512_or_si512(_mm512_maskz_slli_epi32(ALL_16, bytes, 8),
                                                    _mm512_maskz_srli_epi32(ALL_16, bytes, 16));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(row + k),
                                _mm512_maskz_cvtepi32_epi16(ALL_16, units16));
        }
    }
    pack_units_plain(indexes, width, colours, k, units, row);
}

// The trials one after the other while some unit has no match yet: as
// many as most flat pictures need.
constexpr int FIRST_TRIALS_ALONE = 2;

// The lanes of the 32 units from unit k whose trial position holds an
// equal unit (at the line's start, lanes k + i left of the trial's first
// unit: none).
template <bool at_start>
CODEC_TARGET_AVX512 inline __mmask32 trial_matches(const line_trial &trial, __m512i unit, int32_t k)
{
    const int32_t shift = trial.first_unit;
    __mmask32 equal = _mm512_cmpeq_epi16_mask(unit, _mm512_loadu_si512(trial.from_row + k - shift));
    if (at_start && k < shift)
        equal &= ~0u << (shift - k);
    return equal;
}

// The flags of the 32 units `unit` from unit k, and which have a match: the
// first trials one after the other, until every unit has a match (as most
// do in flat pictures); then the others from the last to the first, each
// one's matches taking its flag, so that the first match's flag stays, for
// the units still without one.
template <bool at_start>
CODEC_TARGET_AVX512 inline __m512i block_flags(const line_trial *trials, int count, __m512i unit,
                                               int32_t k, __mmask32 *matched)
{
    __m512i flags = _mm512_setzero_si512();
    __mmask32 found = 0;
    int t = 0;
    for (; t < count && t < FIRST_TRIALS_ALONE && found != ~__mmask32(0); ++t) {
        const __mmask32 equal = trial_matches<at_start>(trials[t], unit, k);
        flags = _mm512_mask_mov_epi16(flags, equal & ~found,
                                      _mm512_set1_epi16(static_cast<short>(trials[t].flag)));
        found |= equal;
    }
    if (found != ~__mmask32(0) && t < count) {
        __m512i later = _mm512_setzero_si512();
        __mmask32 later_found = 0;
        for (int last = count - 1; last >= t; --last) {
            const __mmask32 equal = trial_matches<at_start>(trials[last], unit, k);
            later = _mm512_mask_mov_epi16(later, equal,
                                          _mm512_set1_epi16(static_cast<short>(trials[last].flag)));
            later_found |= equal;
        }
        flags = _mm512_mask_mov_epi16(later, found, flags);
        found |= later_found;
    }
    *matched = found;
    return flags;
}

CODEC_TARGET_AVX512 size_t code_units_avx512(const line_trial *trials, int count,
                                             const uint16_t *row, int32_t units,
                                             uint8_t *flag_bytes, uint8_t *new_bytes)
{
    constexpr int32_t N = 32;
    if (units < N)
        return code_units_plain(trials, count, row, units, flag_bytes, new_bytes);
    const __m512i swap = _mm512_set_epi8(
        14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12, 13, 10, 11, 8, 9, 6, 7,
        4, 5, 2, 3, 0, 1, 14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12, 13, 10,
        11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
    size_t used = 0;
    for (unit_blocks blocks = {N, units}; blocks.more();) {
        int done;
        const int32_t k = blocks.next(&done);
        const __m512i unit = _mm512_loadu_si512(row + k);
        __mmask32 found;
        const __m512i flags = k < FIRST_WHOLE_UNIT ? block_flags<true>(trials, count, unit, k, &found)
                                                   : block_flags<false>(trials, count, unit, k, &found);
        const __m512i pairs = _mm512_or_si512(_mm512_maskz_slli_epi32(ALL_16, flags, 4),
                                              _mm512_maskz_srli_epi32(ALL_16, flags, 16));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(flag_bytes + k / 2),
                         _mm512_maskz_cvtepi32_epi8(ALL_16, pairs));
        const __mmask32 fresh = ~found >> done << done;
        const __m512i gathered = _mm512_shuffle_epi8(_mm512_maskz_compress_epi16(fresh, unit), swap);
        _mm512_storeu_si512(new_bytes + used, gathered);
        used += 2 * size_t(std::popcount(uint32_t(fresh)));
    }
    return used;
}

CODEC_TARGET_AVX512 void put_flag_changes_avx512(const uint8_t *flag_bytes, uint8_t *above,
                                                 int32_t count, flag_a_writer *flag_a,
                                                 uint8_t **flag_b)
{
    constexpr int32_t N = 64;
    uint8_t *b = *flag_b;
    for (int32_t c = 0; c < count; c += N) {
        const int n = count - c < N ? int(count - c) : N;
        const __mmask64 taken = n == N ? ~__mmask64(0) : (__mmask64(1) << n) - 1;
        const __m512i now = _mm512_maskz_loadu_epi8(taken, flag_bytes + c);
        const __m512i then = _mm512_maskz_loadu_epi8(taken, above + c);
        _mm512_mask_storeu_epi8(above + c, taken, now);
        const __m512i change = _mm512_xor_si512(now, then);
        const __mmask64 changed = _mm512_test_epi8_mask(change, change);
        put_changed_bits(flag_a, changed, n);
        _mm512_storeu_si512(b, _mm512_maskz_compress_epi8(changed, change));
        b += std::popcount(uint64_t(changed));
    }
    *flag_b = b;
}
#endif

// A whole line's units by the plain loop.
void pack_line_units_plain(const uint8_t *indexes, int32_t width, int colours, int32_t units,
                           uint16_t *row)
{
    pack_units_plain(indexes, width, colours, 0, units, row);
}

constexpr encoder_loops PLAIN_LOOPS = {pack_line_units_plain, code_units_plain,
                                       put_flag_changes_plain};

// By level; a level without a loop of its own takes the one below.
constexpr encoder_loops LOOPS[CODEC_LEVELS] = {
    PLAIN_LOOPS,
#if CODEC_X86
    {pack_units_sse2, code_units_sse2, put_flag_changes_plain},
    {pack_units_avx2, code_units_avx2, put_flag_changes_avx2},
    {pack_units_avx512, code_units_avx512, put_flag_changes_avx512},
#else
    PLAIN_LOOPS,
    PLAIN_LOOPS,
    PLAIN_LOOPS,
#endif
};

}  // namespace

const encoder_loops *encoder_loops_at(codec_level level)
{
    return codec_loops_at(LOOPS, level);
}

const encoder_loops &encoder_loops_in_use()
{
    return codec_loops_in_use(LOOPS);
}
