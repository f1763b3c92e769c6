// SPDX-License-Identifier: MIT
// The choice of every pixel of a frame between the layer and the background
// by the mask bits.
#include "choose_pixels.h"

#include <cstring>

namespace {

// The bytes that a mask byte takes from the layer: for each of its 8
// pixels (the most significant bit first) three bytes of 0xFF where its bit
// is 1, of 0 where it is 0, as three 64-bit words in memory order.
struct byte_choices {
    uint64_t words[256][3];
};

const byte_choices &layer_choices()
{
    static const byte_choices table = [] {
        byte_choices t = {};
        for (unsigned bits = 0; bits < 256; ++bits) {
            uint8_t bytes[24];
            for (int pixel = 0; pixel < 8; ++pixel)
                std::memset(bytes + 3 * pixel, ((bits >> (7 - pixel)) & 1) != 0 ? 0xFF : 0, 3);
            std::memcpy(t.words[bits], bytes, sizeof bytes);
        }
        return t;
    }();
    return table;
}

}  // namespace

// Every pixel from the layer where its mask bit is 1, else from the
// background; the most significant bit is the first pixel.  A run of mask
// bytes that take all 8 pixels from one picture (a wipe's plain areas) is
// copied from it at once; any other mask byte chooses the 24 bytes of its 8
// pixels as three words at once.
void choose_pixels(const uint8_t *mask, size_t mask_bytes, const uint8_t *back,
                   const uint8_t *layer, uint8_t *out)
{
    const byte_choices &choices = layer_choices();
    for (size_t i = 0; i < mask_bytes; ++i, back += 24, layer += 24, out += 24) {
        if (mask[i] == 0x00 || mask[i] == 0xFF) {
            size_t run = 1;
            while (i + run < mask_bytes && mask[i + run] == mask[i])
                ++run;
            std::memcpy(out, mask[i] == 0xFF ? layer : back, 24 * run);
            // The loop's step takes the run's last byte.
            i += run - 1;
            back += 24 * (run - 1);
            layer += 24 * (run - 1);
            out += 24 * (run - 1);
            continue;
        }
        const uint64_t *from_layer = choices.words[mask[i]];
        for (int w = 0; w < 3; ++w) {
            uint64_t b, l;
            std::memcpy(&b, back + 8 * w, 8);
            std::memcpy(&l, layer + 8 * w, 8);
            const uint64_t chosen = (l & from_layer[w]) | (b & ~from_layer[w]);
            std::memcpy(out + 8 * w, &chosen, 8);
        }
    }
}
