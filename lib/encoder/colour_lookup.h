// SPDX-License-Identifier: MIT
// colour_lookup.h - the MAG writer's colour lookup, shared by the palette
// scan of the front end and the encoder: the index of the first palette
// entry equal to a pixel in all three bytes.
//
// The answer is defined by a linear search through the palette
// (first_equal_entry).  A colour_table gives the same answer in a few steps:
// an open-addressing hash table of 2048 slots keyed by the colour, holding
// every colour of the palette once, with the index of its first entry.  A
// palette has at most 256 entries, so at least seven slots in eight stay
// empty and every probe sequence ends at an empty slot.
//
// For lookups of many pixels at once (colour_loops.h) the table also keeps,
// slot by slot, two words for the first two colours whose probe sequence
// starts there, each the colour and its index (colour << 8 | index), or, in
// their absence, a colour whose sequence starts elsewhere.  Such a colour is
// found by a look at one word or two, and no other colour is equal to them.
#ifndef COLOUR_LOOKUP_H
#define COLOUR_LOOKUP_H

#include <bit>
#include <cstdint>
#include <cstring>

constexpr int COLOUR_ENTRY_BYTES = 3;
constexpr int COLOUR_TABLE_BITS = 11;
constexpr int COLOUR_TABLE_SLOTS = 1 << COLOUR_TABLE_BITS;

// A colour's key: its three bytes (red lowest), marked above them so that
// no key is 0.
inline uint32_t colour_key(int r, int g, int b)
{
    return 0x1000000u | static_cast<uint32_t>(b) << 16 | static_cast<uint32_t>(g) << 8 |
           static_cast<uint32_t>(r);
}

// The key of the pixel at `rgb`, read as one 4-byte word where bytes are
// little-endian words: the byte after the pixel must be readable.
inline uint32_t colour_key_at(const uint8_t *rgb)
{
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t word;
        std::memcpy(&word, rgb, sizeof word);
        return 0x1000000u | (word & 0xFFFFFFu);
    } else {
        return colour_key(rgb[0], rgb[1], rgb[2]);
    }
}

// The first of the palette's entries 0 to entries - 1 equal to (r, g, b),
// or -1 when none is.
inline int first_equal_entry(const uint8_t *palette, int entries, int r, int g, int b)
{
    for (int i = 0; i < entries; ++i) {
        const uint8_t *entry = palette + COLOUR_ENTRY_BYTES * i;
        if (entry[0] == r && entry[1] == g && entry[2] == b)
            return i;
    }
    return -1;
}

// Zero-initialise before use ("colour_table table = {};"); at most 256
// colours go in.
struct colour_table {
    uint32_t key[COLOUR_TABLE_SLOTS];   // colour_key of the colour, 0 when empty
    uint8_t index[COLOUR_TABLE_SLOTS];
    // Once a colour is held: the slots' words for a look (colour << 8 |
    // index).  A zero word names colour 00 00 00, whose sequence starts
    // elsewhere but in slot EMPTY_BLACK_SLOT.
    uint32_t first_look[COLOUR_TABLE_SLOTS];
    uint32_t second_look[COLOUR_TABLE_SLOTS];
    int count;                          // colours held
};

inline constexpr uint32_t colour_table_slot(uint32_t key)
{
    return (key * 0x9E3779B1u) >> (32 - COLOUR_TABLE_BITS);
}

// The slot where the sequence of colour 00 00 00 starts, and the word for
// that slot while it is empty: a colour whose sequence starts elsewhere.
constexpr uint32_t EMPTY_BLACK_SLOT = colour_table_slot(0x1000000u);
constexpr uint32_t EMPTY_SLOT_WORD = 1u << 8;   // colour 01 00 00
static_assert(colour_table_slot(0x1000001u) != EMPTY_BLACK_SLOT);

// The index of the colour of `key`, or -1 when the table does not hold it.
inline int find_colour(const colour_table &table, uint32_t key)
{
    for (uint32_t slot = colour_table_slot(key);; slot = (slot + 1) % COLOUR_TABLE_SLOTS) {
        if (table.key[slot] == key)
            return table.index[slot];
        if (table.key[slot] == 0)
            return -1;
    }
}

// Whether a look word of slot `slot` names a colour whose sequence starts
// there.
inline bool look_word_taken(uint32_t word, uint32_t slot)
{
    return colour_table_slot(0x1000000u | word >> 8) == slot;
}

// Adds a colour that the table does not hold yet.
inline void add_colour(colour_table &table, uint32_t key, int index)
{
    if (table.count++ == 0)
        table.first_look[EMPTY_BLACK_SLOT] = table.second_look[EMPTY_BLACK_SLOT] = EMPTY_SLOT_WORD;
    const uint32_t first = colour_table_slot(key);
    uint32_t slot = first;
    while (table.key[slot] != 0)
        slot = (slot + 1) % COLOUR_TABLE_SLOTS;
    table.key[slot] = key;
    table.index[slot] = static_cast<uint8_t>(index);
    const uint32_t word = (key & 0xFFFFFFu) << 8 | static_cast<uint8_t>(index);
    if (!look_word_taken(table.first_look[first], first))
        table.first_look[first] = word;
    else if (!look_word_taken(table.second_look[first], first))
        table.second_look[first] = word;
}

// The colours of `entries` (at most 256) palette entries, each with its
// first entry's index, into an empty table.
inline void add_palette(colour_table &table, const uint8_t *palette, int entries)
{
    for (int i = 0; i < entries; ++i) {
        const uint8_t *entry = palette + COLOUR_ENTRY_BYTES * i;
        const uint32_t key = colour_key(entry[0], entry[1], entry[2]);
        if (find_colour(table, key) < 0)
            add_colour(table, key, i);
    }
}

#endif
