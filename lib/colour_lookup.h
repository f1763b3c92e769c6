// colour_lookup.h - the MAG writer's colour lookup, shared by the palette
// scan of the front end and the encoder: the first palette entry equal to a
// pixel in all three bytes, found by a linear search, with a small
// direct-mapped cache of answers already found in front of it, so that a
// picture's colours seldom cost a walk through the palette.  A cached answer
// is always the answer of the search: entries never change while a cache is
// in use (the palette scan only appends to the palette), and only entries
// that were found are remembered.
#ifndef COLOUR_LOOKUP_H
#define COLOUR_LOOKUP_H

#include <cstdint>

constexpr int COLOUR_CACHE_BITS = 10;
constexpr int COLOUR_CACHE_SLOTS = 1 << COLOUR_CACHE_BITS;
constexpr int COLOUR_ENTRY_BYTES = 3;

// Zero-initialise before use ("colour_cache cache = {};").
struct colour_cache {
    uint32_t key[COLOUR_CACHE_SLOTS];     // colour_key of the colour, 0 when empty
    uint8_t index[COLOUR_CACHE_SLOTS];
};

// A colour's key: its three bytes, marked above them so that no key is 0.
inline uint32_t colour_key(int r, int g, int b)
{
    return 0x1000000u | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 |
           static_cast<uint32_t>(b);
}

inline uint32_t colour_cache_slot(uint32_t key)
{
    return (key * 0x9E3779B1u) >> (32 - COLOUR_CACHE_BITS);
}

inline void remember_colour(colour_cache &cache, uint32_t key, int index)
{
    const uint32_t slot = colour_cache_slot(key);
    cache.key[slot] = key;
    cache.index[slot] = static_cast<uint8_t>(index);
}

// The first of the palette's entries 0 to entries - 1 equal to (r, g, b),
// or -1 when none is.
inline int find_colour(colour_cache &cache, const uint8_t *palette, int entries, int r, int g,
                       int b)
{
    const uint32_t key = colour_key(r, g, b);
    const uint32_t slot = colour_cache_slot(key);
    if (cache.key[slot] == key)
        return cache.index[slot];
    for (int i = 0; i < entries; ++i) {
        const uint8_t *entry = palette + COLOUR_ENTRY_BYTES * i;
        if (entry[0] == r && entry[1] == g && entry[2] == b) {
            remember_colour(cache, key, i);
            return i;
        }
    }
    return -1;
}

#endif
