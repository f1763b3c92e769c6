// SPDX-License-Identifier: MIT
// The decoder's inner loops at each instruction set level: the plain ones
// below; AVX2 ones for the flag line, the count of new units and the pixels
// at 16 and 8 colours (8, 32 and 32 at once, through byte shuffles); and
// AVX-512 ones, for machines with its byte and word instructions, for all of
// them and the units.  The other levels and loops take the plain ones.
//
// Flag line.  The AVX-512 loop takes 64 flag bytes at once: their flag A
// bits (read across byte boundaries, bit 7 first) become a mask, and the
// expand instruction spreads the next flag B bytes to the masked places.
//
// Units.  The AVX-512 loop takes 32 units at once.  It spreads the flag
// nibbles to 16-bit lanes; the new units are expanded from the pixel data
// to the lanes of flag 0; the copies from lines above are masked loads, one
// per flag, from their rows.  The copies from the left on the same line
// (flags 1 to 3) come last: a unit whose source lies in the block before
// takes it from that block's units (zeros left of the line's unit 0, as the
// ring's margin holds); within the block each such unit points at its
// source lane, the pointers are doubled up five times (a[i] = a[a[i]]) until
// each points at the end of its chain, a unit that is no copy from the left,
// and one permutation takes every chain's unit.  A block whose units all
// copy the unit left of them repeats the block before's last unit.
//
// Pixels.  The AVX-512 loop takes 64 pixels at once: each of red, green and
// blue by a byte permutation from the palette's planes (a 16-entry one for
// 16 and 8 colours, two 128-entry ones for 256), then interleaved by
// permutations into 192 bytes.
#include "decoder_loops.h"

#include <array>
#include <bit>
#include <cstring>

#include "reversed_bytes.h"

#if CODEC_X86
#include <immintrin.h>
#endif

namespace {

// ---------------------------------------------------------------------------
// Plain

int64_t apply_flag_changes_plain(const uint8_t *flag_a, int64_t a, const uint8_t *flag_b,
                                 int32_t count, uint8_t *line)
{
    int64_t b = 0;
    for (int32_t j = 0; j < count; ++j, ++a) {
        const unsigned bit = (flag_a[a >> 3] >> (7 - (a & 7))) & 1u;
        line[j] ^= static_cast<uint8_t>(flag_b[b] & (0u - bit));
        b += bit;
    }
    return b;
}

int64_t count_new_units_plain(const uint8_t *line, int32_t flag_bytes)
{
    int64_t count = 0;
    for (int32_t j = 0; j < flag_bytes; ++j)
        count += ((line[j] & 0xF0) == 0 ? 1 : 0) + ((line[j] & 0x0F) == 0 ? 1 : 0);
    return count;
}

// Without a branch on the flag: both candidates, the next new unit and the
// copy, are read, and a mask made of the flag picks one (flag 0's copy
// position reads the row itself, harmlessly).  The next new unit is read
// even after the line's last one.
struct window_units {
    const uint8_t *source[MAG_FLAGS];
    const int32_t *first_inside;
    const uint8_t *next_new;
    int64_t outside = 0;
    uint16_t last = 0;   // the unit decoded last

    void decode(int f, int32_t k, uint8_t *row)
    {
        uint16_t fresh, copied;
        std::memcpy(&fresh, next_new, MAG_UNIT_BYTES);
        std::memcpy(&copied, source[f] + MAG_UNIT_BYTES * k, MAG_UNIT_BYTES);
        const uint16_t is_new = static_cast<uint16_t>(-static_cast<int>(f == 0));
        const uint16_t unit = static_cast<uint16_t>((fresh & is_new) | (copied & ~is_new));
        std::memcpy(row + MAG_UNIT_BYTES * k, &unit, MAG_UNIT_BYTES);
        next_new += MAG_UNIT_BYTES & is_new;
        outside += k < first_inside[f] ? 1 : 0;
        last = unit;
    }
    // Two units that copy the unit left of them (flag byte 0x11, inside the
    // picture): the last unit twice, kept in a register rather than read back
    // from the row just written.
    void repeat_last(int32_t k, uint8_t *row)
    {
        std::memcpy(row + MAG_UNIT_BYTES * k, &last, MAG_UNIT_BYTES);
        std::memcpy(row + MAG_UNIT_BYTES * (k + 1), &last, MAG_UNIT_BYTES);
    }
};

line_units_taken decode_units_plain(const uint8_t *line, int32_t flag_bytes,
                                    const line_copies &copies, const uint8_t *next_new,
                                    uint8_t *row)
{
    window_units units;
    std::memcpy(units.source, copies.source, sizeof units.source);
    units.source[0] = row;
    units.first_inside = copies.first_inside;
    units.next_new = next_new;
    for (int32_t j = 0; j < flag_bytes; ++j) {   // two units a flag byte
        if (line[j] == 0x11 && j > 0) {
            units.repeat_last(2 * j, row);
            continue;
        }
        units.decode(line[j] >> 4, 2 * j, row);
        units.decode(line[j] & 0x0F, 2 * j + 1, row);
    }
    line_units_taken taken;
    taken.new_bytes = units.next_new - next_new;
    taken.outside = units.outside;
    return taken;
}

// Each table entry holds the bytes of one row byte's pixels and is stored
// whole; the next entry then overwrites its spare bytes, so every store is
// of one fixed size.
void row_to_rgb_plain(const rgb_tables &t, const uint8_t *row, int32_t first, int32_t count,
                      uint8_t *out)
{
    const int32_t end = first + count;
    if (t.colours == 256) {
        for (int32_t p = first; p < end; ++p, out += MAG_ENTRY_BYTES)
            std::memcpy(out, t.one[row[p]], 4);
        return;
    }
    int32_t p = first;
    if (p < end && (p & 1)) {   // a byte's second pixel first
        std::memcpy(out, t.one[row[p >> 1] & 0x0F], 4);
        out += MAG_ENTRY_BYTES;
        ++p;
    }
    for (; p < end; p += 2, out += 2 * MAG_ENTRY_BYTES)   // the last may be half used
        std::memcpy(out, t.pair[row[p >> 1]], 8);
}

#if CODEC_X86
// ---------------------------------------------------------------------------
// AVX2

// For every 8-bit mask: the byte shuffle that spreads the first bytes of a
// block to the places of the mask's set bits (0 elsewhere).
constexpr std::array<std::array<uint8_t, 8>, 256> make_spread_picks()
{
    std::array<std::array<uint8_t, 8>, 256> picks{};
    for (int mask = 0; mask < 256; ++mask) {
        int taken = 0;
        for (int i = 0; i < 8; ++i)
            picks[mask][i] = mask & (1 << i) ? static_cast<uint8_t>(taken++) : 0x80;
    }
    return picks;
}
alignas(8) constexpr std::array<std::array<uint8_t, 8>, 256> SPREAD_PICKS = make_spread_picks();

CODEC_TARGET_AVX2 int64_t apply_flag_changes_avx2(const uint8_t *flag_a, int64_t a,
                                                  const uint8_t *flag_b, int32_t count,
                                                  uint8_t *line)
{
    int64_t b = 0;
    int32_t j = 0;
    for (; j + 8 <= count; j += 8, a += 8) {
        // The 8 flag A bits from bit a on, bit a lowest.
        const unsigned two = unsigned(flag_a[a >> 3]) << 8 | flag_a[(a >> 3) + 1];
        const unsigned changed = REVERSED_BYTES[(two >> (8 - (a & 7))) & 0xFF];
        const __m128i pick = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(SPREAD_PICKS[changed].data()));
        const __m128i bytes =
            _mm_shuffle_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(flag_b + b)), pick);
        const __m128i now =
            _mm_xor_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(line + j)), bytes);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(line + j), now);
        b += std::popcount(changed);
    }
    return b + apply_flag_changes_plain(flag_a, a, flag_b + b, count - j, line + j);
}

CODEC_TARGET_AVX2 int64_t count_new_units_avx2(const uint8_t *line, int32_t flag_bytes)
{
    int64_t count = 0;
    int32_t j = 0;
    const __m256i high = _mm256_set1_epi8(char(0xF0)), low = _mm256_set1_epi8(0x0F);
    for (; j + 32 <= flag_bytes; j += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(line + j));
        const __m256i zero = _mm256_setzero_si256();
        count += std::popcount(unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(bytes, high), zero))));
        count += std::popcount(unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(bytes, low), zero))));
    }
    return count + count_new_units_plain(line + j, flag_bytes - j);
}

// The byte shuffles that interleave 16 pixels' red, green and blue (16
// bytes each) into 48 bytes: for each 16-byte piece and channel, the pixel
// of every byte of that channel (0x80 elsewhere).
struct interleave_16 {
    uint8_t pick[3][3][16];   // piece, channel, byte
};

constexpr interleave_16 make_interleave_16()
{
    interleave_16 t{};
    for (int piece = 0; piece < 3; ++piece)
        for (int i = 0; i < 16; ++i) {
            const int at = 16 * piece + i;
            for (int channel = 0; channel < 3; ++channel)
                t.pick[piece][channel][i] = static_cast<uint8_t>(at % 3 == channel ? at / 3 : 0x80);
        }
    return t;
}
alignas(16) constexpr interleave_16 INTERLEAVE_16 = make_interleave_16();

CODEC_TARGET_AVX2 void row_to_rgb_avx2(const rgb_tables &t, const uint8_t *row, int32_t first,
                                       int32_t count, uint8_t *out)
{
    int32_t p = first;
    const int32_t end = first + count;
    if (t.colours != 256) {
        if (p < end && (p & 1)) {   // a byte's second pixel first
            row_to_rgb_plain(t, row, p, 1, out);
            ++p;
            out += MAG_ENTRY_BYTES;
        }
        __m256i planes[3], picks[3][3];
        for (int c = 0; c < 3; ++c)
            planes[c] = _mm256_broadcastsi128_si256(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(t.planes[c])));
        for (int piece = 0; piece < 3; ++piece)
            for (int c = 0; c < 3; ++c)
                picks[piece][c] = _mm256_broadcastsi128_si256(
                    _mm_load_si128(reinterpret_cast<const __m128i *>(INTERLEAVE_16.pick[piece][c])));
        const __m256i low_nibble = _mm256_set1_epi16(0x0F);
        for (; p + 32 <= end; p += 32, out += 96) {
            // Row byte i to the 16 bits of pixels 2i (low byte) and 2i + 1:
            // pixels 0 to 15 in the low lane, 16 to 31 in the high one.
            const __m256i pairs = _mm256_cvtepu8_epi16(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + (p >> 1))));
            const __m256i index = _mm256_or_si256(_mm256_srli_epi16(pairs, 4),
                                                  _mm256_slli_epi16(_mm256_and_si256(pairs, low_nibble), 8));
            __m256i channel[3];
            for (int c = 0; c < 3; ++c)
                channel[c] = _mm256_shuffle_epi8(planes[c], index);
            for (int piece = 0; piece < 3; ++piece) {
                const __m256i bytes = _mm256_or_si256(
                    _mm256_or_si256(_mm256_shuffle_epi8(channel[0], picks[piece][0]),
                                    _mm256_shuffle_epi8(channel[1], picks[piece][1])),
                    _mm256_shuffle_epi8(channel[2], picks[piece][2]));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16 * piece), _mm256_castsi256_si128(bytes));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 48 + 16 * piece),
                                 _mm256_extracti128_si256(bytes, 1));
            }
        }
    }
    row_to_rgb_plain(t, row, p, end - p, out);
}

// ---------------------------------------------------------------------------
// AVX-512
//
// (The masked forms of some instructions: gcc 12 warns of the unmasked
// ones' undefined start value.)

// The 64 flag A bits from bit a on, bit a lowest.
inline uint64_t flag_a_mask(const uint8_t *flag_a, int64_t a)
{
    const uint8_t *bytes = flag_a + (a >> 3);
    uint64_t mask = 0;
    for (int i = 7; i >= 0; --i)
        mask = mask << 8 | REVERSED_BYTES[bytes[i]];
    const int skip = int(a & 7);
    if (skip != 0)
        mask = mask >> skip | uint64_t(REVERSED_BYTES[bytes[8]]) << (64 - skip);
    return mask;
}

inline __mmask64 first_bytes(int n)
{
    return n >= 64 ? ~__mmask64(0) : (__mmask64(1) << n) - 1;
}

CODEC_TARGET_AVX512 int64_t apply_flag_changes_avx512(const uint8_t *flag_a, int64_t a,
                                                      const uint8_t *flag_b, int32_t count,
                                                      uint8_t *line)
{
    int64_t b = 0;
    for (int32_t j = 0; j < count; j += 64, a += 64) {
        const __mmask64 taken = first_bytes(count - j);
        const __mmask64 changed = flag_a_mask(flag_a, a) & taken;
        const __m512i bytes = _mm512_maskz_expand_epi8(changed, _mm512_loadu_si512(flag_b + b));
        const __m512i now = _mm512_xor_si512(_mm512_maskz_loadu_epi8(taken, line + j), bytes);
        _mm512_mask_storeu_epi8(line + j, taken, now);
        b += std::popcount(uint64_t(changed));
    }
    return b;
}

CODEC_TARGET_AVX512 int64_t count_new_units_avx512(const uint8_t *line, int32_t flag_bytes)
{
    int64_t count = 0;
    for (int32_t j = 0; j < flag_bytes; j += 64) {
        const __mmask64 taken = first_bytes(flag_bytes - j);
        const __m512i bytes = _mm512_maskz_loadu_epi8(taken, line + j);
        const __mmask64 high = _mm512_testn_epi8_mask(bytes, _mm512_set1_epi8(char(0xF0)));
        const __mmask64 low = _mm512_testn_epi8_mask(bytes, _mm512_set1_epi8(0x0F));
        count += std::popcount(uint64_t(high & taken)) + std::popcount(uint64_t(low & taken));
    }
    return count;
}

constexpr __mmask16 ALL_16 = 0xFFFF;

// 32 words, word i = table[i] (0 past the table's 16).
template <class Entry> inline void words_of(const Entry (&table)[MAG_FLAGS], int16_t *words)
{
    for (int i = 0; i < 32; ++i)
        words[i] = static_cast<int16_t>(i < MAG_FLAGS ? table[i] : 0);
}

CODEC_TARGET_AVX512 line_units_taken decode_units_avx512(const uint8_t *line, int32_t flag_bytes,
                                                         const line_copies &copies,
                                                         const uint8_t *next_new, uint8_t *row)
{
    // By flag: how far to the left on the same line it copies from (0: not
    // from the left), and the first unit it copies from inside the picture
    // (at most 0x7FFF, more than any line's units).
    int32_t left_of[MAG_FLAGS], inside_of[MAG_FLAGS];
    for (int f = 0; f < MAG_FLAGS; ++f) {
        const mag_copy_position &at = MAG_COPY_POSITIONS[f];
        left_of[f] = at.dy == 0 ? -at.dx : 0;
        inside_of[f] = copies.first_inside[f] < 0x7FFF ? copies.first_inside[f] : 0x7FFF;
    }
    alignas(64) int16_t words[32];
    words_of(left_of, words);
    const __m512i left_table = _mm512_load_si512(words);
    words_of(inside_of, words);
    const __m512i inside_table = _mm512_load_si512(words);
    for (int i = 0; i < 32; ++i)
        words[i] = static_cast<int16_t>(i);
    const __m512i lane = _mm512_load_si512(words);
    const __m512i low_nibble = _mm512_set1_epi32(0x0F);

    const int32_t units = MAG_UNITS_PER_FLAG_BYTE * flag_bytes;
    const uint8_t *fresh = next_new;
    int64_t outside = 0;
    __m512i before = _mm512_setzero_si512();   // the block before's units
    for (int32_t k = 0; k < units; k += 32) {
        const int n = units - k < 32 ? int(units - k) : 32;
        const __mmask32 live = n == 32 ? ~__mmask32(0) : (__mmask32(1) << n) - 1;
        // The flags: flag byte i's high nibble to lane 2i, its low one to 2i + 1.
        const __m512i pairs = _mm512_maskz_cvtepu8_epi32(
            ALL_16, _mm_maskz_loadu_epi8(__mmask16((1u << (n / 2)) - 1), line + k / 2));
        const __m512i flags =
            _mm512_or_si512(_mm512_maskz_srli_epi32(ALL_16, pairs, 4),
                            _mm512_maskz_slli_epi32(ALL_16, _mm512_and_si512(pairs, low_nibble), 16));

        const __m512i inside_from = _mm512_maskz_permutexvar_epi16(~__mmask32(0), flags, inside_table);
        const __mmask32 out_of_picture =
            _mm512_cmplt_epu16_mask(_mm512_add_epi16(lane, _mm512_set1_epi16(short(k))), inside_from);
        outside += std::popcount(uint32_t(out_of_picture & live));

        const __m512i left = _mm512_maskz_permutexvar_epi16(~__mmask32(0), flags, left_table);
        const __mmask32 repeats = _mm512_cmpeq_epi16_mask(left, _mm512_set1_epi16(1)) & live;
        if (repeats == live) {   // all copy the unit left of them
            before = _mm512_maskz_permutexvar_epi16(~__mmask32(0), _mm512_set1_epi16(31), before);
            _mm512_mask_storeu_epi16(row + MAG_UNIT_BYTES * k, live, before);
            continue;
        }

        const __mmask32 is_new = _mm512_testn_epi16_mask(flags, flags) & live;
        const int new_count = std::popcount(uint32_t(is_new));
        const __mmask32 new_taken = new_count == 32 ? ~__mmask32(0) : (__mmask32(1) << new_count) - 1;
        __m512i units32 = _mm512_maskz_expand_epi16(is_new, _mm512_maskz_loadu_epi16(new_taken, fresh));
        fresh += MAG_UNIT_BYTES * new_count;

        for (int f = 1; f < MAG_FLAGS; ++f)
            if (left_of[f] == 0) {
                const __mmask32 of_f = _mm512_cmpeq_epi16_mask(flags, _mm512_set1_epi16(short(f))) & live;
                units32 = _mm512_mask_loadu_epi16(units32, of_f, copies.source[f] + MAG_UNIT_BYTES * k);
            }

        const __mmask32 from_left = _mm512_test_epi16_mask(left, left) & live;
        if (from_left != 0) {
            const __m512i source = _mm512_sub_epi16(lane, left);   // below 0: the block before
            const __mmask32 from_before = _mm512_cmplt_epi16_mask(source, _mm512_setzero_si512()) & from_left;
            const __m512i taken_before = _mm512_permutex2var_epi16(
                before, _mm512_add_epi16(source, _mm512_set1_epi16(32)), units32);
            units32 = _mm512_mask_mov_epi16(units32, from_before, taken_before);
            __m512i at = _mm512_mask_mov_epi16(lane, from_left & ~from_before, source);
            for (int round = 0; round < 5; ++round)
                at = _mm512_maskz_permutexvar_epi16(~__mmask32(0), at, at);
            units32 = _mm512_maskz_permutexvar_epi16(~__mmask32(0), at, units32);
        }
        _mm512_mask_storeu_epi16(row + MAG_UNIT_BYTES * k, live, units32);
        before = units32;
    }
    line_units_taken taken;
    taken.new_bytes = fresh - next_new;
    taken.outside = outside;
    return taken;
}

// The byte permutations that interleave 64 pixels' red, green and blue
// planes into 192 bytes: for each of the three 64-byte pieces, the place of
// every byte's pixel in the red and green planes taken together (green from
// 64 on), and in the blue plane; and which bytes are blue.
struct interleave_tables {
    uint8_t red_green[3][64];
    uint8_t blue[3][64];
    uint64_t blue_bytes[3];
};

constexpr interleave_tables make_interleave_tables()
{
    interleave_tables t{};
    for (int piece = 0; piece < 3; ++piece)
        for (int i = 0; i < 64; ++i) {
            const int at = 64 * piece + i;
            const int pixel = at / 3, channel = at % 3;
            t.red_green[piece][i] = static_cast<uint8_t>(channel == 1 ? 64 + pixel : pixel);
            t.blue[piece][i] = static_cast<uint8_t>(pixel);
            if (channel == 2)
                t.blue_bytes[piece] |= uint64_t(1) << i;
        }
    return t;
}
alignas(64) constexpr interleave_tables INTERLEAVE = make_interleave_tables();

CODEC_TARGET_AVX512 void put_rgb_64(const __m512i &red, const __m512i &green, const __m512i &blue,
                                    uint8_t *out)
{
    for (int piece = 0; piece < 3; ++piece) {
        const __m512i red_green = _mm512_permutex2var_epi8(
            red, _mm512_load_si512(INTERLEAVE.red_green[piece]), green);
        const __m512i bytes = _mm512_mask_permutexvar_epi8(
            red_green, INTERLEAVE.blue_bytes[piece], _mm512_load_si512(INTERLEAVE.blue[piece]), blue);
        _mm512_storeu_si512(out + 64 * piece, bytes);
    }
}

CODEC_TARGET_AVX512 void row_to_rgb_avx512(const rgb_tables &t, const uint8_t *row, int32_t first,
                                           int32_t count, uint8_t *out)
{
    int32_t p = first;
    const int32_t end = first + count;
    if (t.colours == 256) {
        __m512i planes[3][2][2];   // channel, half of 128 entries, 64 entries
        for (int c = 0; c < 3; ++c)
            for (int h = 0; h < 4; ++h)
                planes[c][h / 2][h % 2] = _mm512_loadu_si512(t.planes[c] + 64 * h);
        for (; p + 64 <= end; p += 64, out += 192) {
            const __m512i index = _mm512_loadu_si512(row + p);
            const __mmask64 high = _mm512_movepi8_mask(index);
            __m512i channel[3];
            for (int c = 0; c < 3; ++c)
                channel[c] = _mm512_mask_blend_epi8(
                    high, _mm512_permutex2var_epi8(planes[c][0][0], index, planes[c][0][1]),
                    _mm512_permutex2var_epi8(planes[c][1][0], index, planes[c][1][1]));
            put_rgb_64(channel[0], channel[1], channel[2], out);
        }
    } else {
        if (p < end && (p & 1)) {   // a byte's second pixel first
            row_to_rgb_plain(t, row, p, 1, out);
            ++p;
            out += MAG_ENTRY_BYTES;
        }
        __m512i planes[3];
        for (int c = 0; c < 3; ++c)
            planes[c] = _mm512_maskz_broadcast_i32x4(
                ALL_16, _mm_loadu_si128(reinterpret_cast<const __m128i *>(t.planes[c])));
        const __m512i low_nibble = _mm512_set1_epi16(0x0F);
        for (; p + 64 <= end; p += 64, out += 192) {
            // Row byte i to the 16 bits of pixels 2i (low byte) and 2i + 1.
            const __m512i pairs = _mm512_cvtepu8_epi16(
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + (p >> 1))));
            const __m512i index = _mm512_or_si512(_mm512_srli_epi16(pairs, 4),
                                                  _mm512_slli_epi16(_mm512_and_si512(pairs, low_nibble), 8));
            put_rgb_64(_mm512_shuffle_epi8(planes[0], index), _mm512_shuffle_epi8(planes[1], index),
                       _mm512_shuffle_epi8(planes[2], index), out);
        }
    }
    row_to_rgb_plain(t, row, p, end - p, out);
}
#endif

}  // namespace

void make_rgb_tables(const uint8_t *palette, int colours, rgb_tables *t)
{
    t->colours = colours;
    for (int i = 0; i < 256; ++i) {
        std::memcpy(t->one[i], palette + MAG_ENTRY_BYTES * i, MAG_ENTRY_BYTES);
        t->one[i][3] = 0;
        for (int c = 0; c < MAG_ENTRY_BYTES; ++c)
            t->planes[c][i] = palette[MAG_ENTRY_BYTES * i + c];
    }
    for (int byte = 0; byte < 256; ++byte) {
        std::memcpy(t->pair[byte], t->one[byte >> 4], MAG_ENTRY_BYTES);
        std::memcpy(t->pair[byte] + MAG_ENTRY_BYTES, t->one[byte & 0x0F], 4);
        t->pair[byte][7] = 0;
    }
}

namespace {

constexpr decoder_loops PLAIN_LOOPS = {apply_flag_changes_plain, count_new_units_plain,
                                       decode_units_plain, row_to_rgb_plain};

// By level; a level without a loop of its own takes the one below.
constexpr decoder_loops LOOPS[CODEC_LEVELS] = {
    PLAIN_LOOPS,
#if CODEC_X86
    PLAIN_LOOPS,
    {apply_flag_changes_avx2, count_new_units_avx2, decode_units_plain, row_to_rgb_avx2},
    {apply_flag_changes_avx512, count_new_units_avx512, decode_units_avx512, row_to_rgb_avx512},
#else
    PLAIN_LOOPS,
    PLAIN_LOOPS,
    PLAIN_LOOPS,
#endif
};

}  // namespace

const decoder_loops *decoder_loops_at(codec_level level)
{
    return codec_loops_at(LOOPS, level);
}

const decoder_loops &decoder_loops_in_use()
{
    return codec_loops_in_use(LOOPS);
}
