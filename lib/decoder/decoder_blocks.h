// SPDX-License-Identifier: MIT
// decoder_blocks.h - the decoder's buffers and sizes.
#ifndef DECODER_BLOCKS_H
#define DECODER_BLOCKS_H

#include <cstdint>
#include <memory>
#include <new>

// A zero-filled block of `size` bytes (at least one); null when memory is
// short.
inline std::unique_ptr<uint8_t[]> zero_block(int64_t size)
{
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size > 0 ? size_t(size) : 1]());
}

inline int64_t smallest(int64_t a, int64_t b)
{
    return a < b ? a : b;
}

#endif
