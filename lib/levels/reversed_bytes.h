// SPDX-License-Identifier: MIT
// reversed_bytes.h - every byte with its bits in the opposite order, for the
// codec's loops that turn flag A's bit order (bit 7 first) into masks whose
// bit i stands for the i-th flag byte, and back.
#ifndef REVERSED_BYTES_H
#define REVERSED_BYTES_H

#include <array>
#include <cstdint>

constexpr std::array<uint8_t, 256> make_reversed_bytes()
{
    std::array<uint8_t, 256> reversed{};
    for (int byte = 0; byte < 256; ++byte)
        for (int i = 0; i < 8; ++i)
            if (byte & (1 << i))
                reversed[byte] = static_cast<uint8_t>(reversed[byte] | 0x80 >> i);
    return reversed;
}

inline constexpr std::array<uint8_t, 256> REVERSED_BYTES = make_reversed_bytes();

#endif
