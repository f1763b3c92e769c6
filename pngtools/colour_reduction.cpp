// SPDX-License-Identifier: MIT
// The colour grids of the machines, shared by every build of png2mag.
#include "colour_reduction.h"

#include <cstdlib>

// Holds the arithmetic of a machine's colour grid: its bits a channel, snapping a channel to the
// nearest level, testing a palette against the grid, and measuring how far a palette's colours are
// from the pixels. The functions keep no state.
int machine_channel_bits(colour_machine machine)
{
    switch (machine) {
    case MACHINE_PC98:
        return 4;
    case MACHINE_X68000:
        return 5;
    case MACHINE_ANY:
        break;
    }
    return 8;
}

namespace {

// The 8-bit value of channel level `level` of a `bits`-bit grid.
int level_value(int level, int bits)
{
    int value = 0;
    for (int shift = 8 - bits; shift > -bits; shift -= bits)
        value |= shift >= 0 ? level << shift : level >> -shift;
    return value & 0xFF;
}

} // namespace

uint8_t posterized_channel(uint8_t value, int bits)
{
    if (bits >= 8)
        return value;
    const int top = (1 << bits) - 1;
    const int guess = (value * top + 127) / 255;
    int best = level_value(guess, bits);
    // Repeated bits are not quite proportional at 5 bits (level 3 gives 24, not 24.7), so the
    // levels beside the guess are compared too. A tie keeps the guess: 4 stays at 0 although 8 is
    // as near.
    for (int level = guess > 0 ? guess - 1 : 0; level <= guess + 1 && level <= top; ++level) {
        const int candidate = level_value(level, bits);
        if (std::abs(candidate - value) < std::abs(best - value))
            best = candidate;
    }
    return static_cast<uint8_t>(best);
}

bool palette_on_grid(const uint8_t *palette, int colours, colour_machine machine)
{
    const int bits = machine_channel_bits(machine);
    for (int i = 0; i < 3 * colours; ++i)
        if (posterized_channel(palette[i], bits) != palette[i])
            return false;
    return true;
}

double mean_square_error(const uint8_t *rgba, size_t count, const uint8_t *palette,
                         const uint8_t *indexes)
{
    double sum = 0;
    for (size_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c) {
            const int difference = rgba[4 * i + c] - palette[3 * indexes[i] + c];
            sum += difference * difference;
        }
    // Averaged over three samples a pixel, alpha left out; no pixels give 0 rather than a division
    // by zero.
    return count > 0 ? sum / (3.0 * count) : 0;
}
