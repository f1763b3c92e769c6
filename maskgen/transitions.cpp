// SPDX-License-Identifier: MIT
#include "transitions.h"

#include <cmath>
#include <cstring>

// Turns a named transition into the frames of a one-bit mask. find_transition looks a name up in
// this table, transition_order fills one number per pixel for that index and returns the span, and
// mask_frame compares the numbers with a threshold that rises with the frame number. One filled
// order serves every frame, since mask_frame only reads it. The rows here must keep the sequence
// of transition_index, because the switch compares the index of the row found.
const transition TRANSITIONS[] = {
    {"wipe-right", "the layer comes in from the left edge"},
    {"wipe-left", "the layer comes in from the right edge"},
    {"wipe-down", "the layer comes in from the top edge"},
    {"wipe-up", "the layer comes in from the bottom edge"},
    {"blinds", "horizontal slats of --size lines, each opening downwards"},
    {"blinds-vertical", "vertical slats of --size columns, each opening "
                        "rightwards"},
    {"dissolve", "ordered dissolve in the pattern of a 16 x 16 Bayer matrix"},
    {"random", "dissolve pixel by pixel in a random order made from --seed"},
    {"iris-open", "a circle opens from the centre"},
    {"iris-close", "the layer closes in from the edges to the centre"},
    {"checkerboard", "squares of --size pixels wiped in from their left,\n"
                     "                    every other square first"},
};

const int TRANSITION_COUNT = sizeof TRANSITIONS / sizeof TRANSITIONS[0];

namespace {

enum transition_index {
    WIPE_RIGHT, WIPE_LEFT, WIPE_DOWN, WIPE_UP, BLINDS, BLINDS_VERTICAL,
    DISSOLVE, RANDOM, IRIS_OPEN, IRIS_CLOSE, CHECKERBOARD,
};

const int BAYER_BITS = 4;   // a 16 x 16 matrix: 256 levels

// The Bayer matrix of 2^bits x 2^bits: the low bits of x and y give the high
// bits of the value, so that each level spreads evenly over the frame.
uint32_t bayer(uint32_t x, uint32_t y, int bits)
{
    uint32_t value = 0;
    for (int b = 0; b < bits; ++b) {
        uint32_t xb = (x >> b) & 1, yb = (y >> b) & 1;
        // The lowest bits are shifted up furthest, so neighbours get distant values: with 4 bits,
        // (0,0) gives 0, (1,1) 64, (1,0) 128 and (0,1) 192. Higher coordinate bits are not read,
        // so the pattern repeats every 16 pixels.
        value = value << 2 | (xb ^ yb) << 1 | yb;
    }
    return value;
}

// The random numbers of the random dissolve (splitmix64): the same seed
// gives the same order everywhere.
uint64_t next_random(uint64_t *state)
{
    uint64_t z = (*state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

// A uniform number below `n` (n > 0), without the bias of a plain modulo.
uint32_t random_below(uint64_t *state, uint32_t n)
{
    // The limit is a multiple of n, so each remainder comes from equally many draws. For n = 10
    // the six highest 64-bit values are drawn again.
    uint64_t limit = UINT64_MAX - UINT64_MAX % n;
    uint64_t r;
    do
        r = next_random(state);
    while (r >= limit);
    return static_cast<uint32_t>(r % n);
}

// Places in a random order: a Fisher-Yates shuffle of all places.
void random_order(uint64_t seed, uint32_t *order)
{
    for (uint32_t i = 0; i < MASK_PIXELS; ++i)
        order[i] = i;
    uint64_t state = seed;
    for (uint32_t i = MASK_PIXELS - 1; i > 0; --i) {
        // Place i itself must be among the choices, hence i + 1; without it no place could stay
        // where it is.
        uint32_t j = random_below(&state, i + 1);
        uint32_t kept = order[i];
        order[i] = order[j];
        order[j] = kept;
    }
}

uint32_t integer_sqrt(uint32_t n)
{
    // The floating-point root is only a first guess; the two loops settle it so that root * root
    // <= n < (root + 1) * (root + 1).
    uint32_t root = static_cast<uint32_t>(std::sqrt(static_cast<double>(n)));
    while (root * root > n)
        --root;
    while ((root + 1) * (root + 1) <= n)
        ++root;
    return root;
}

// Distance of the centre of pixel (x, y) from the frame's centre, in half
// pixels, rounded down.
uint32_t centre_distance(int32_t x, int32_t y)
{
    // Both sides are even, so the centre falls between pixels; doubling keeps the offsets whole.
    // Pixel (0, 0) gives -639 and -399, a distance of 753.
    int32_t dx = 2 * x + 1 - MASK_WIDTH, dy = 2 * y + 1 - MASK_HEIGHT;
    return integer_sqrt(static_cast<uint32_t>(dx * dx + dy * dy));
}

} // namespace

int find_transition(const char *name)
{
    for (int i = 0; i < TRANSITION_COUNT; ++i)
        if (std::strcmp(TRANSITIONS[i].name, name) == 0)
            return i;
    return -1;
}

uint32_t transition_order(int index, const transition_settings &settings,
                          uint32_t *order)
{
    if (index == RANDOM) {
        random_order(settings.seed, order);
        return MASK_PIXELS;
    }
    const uint32_t size = static_cast<uint32_t>(settings.size);
    // The corners lie farthest out, so one more than their distance, 754, is above every place.
    const uint32_t iris_span = centre_distance(0, 0) + 1;
    uint32_t span = 0;
    for (int32_t y = 0; y < MASK_HEIGHT; ++y)
        for (int32_t x = 0; x < MASK_WIDTH; ++x) {
            uint32_t place = 0;
            switch (index) {
            case WIPE_RIGHT: place = x; span = MASK_WIDTH; break;
            case WIPE_LEFT: place = MASK_WIDTH - 1 - x; span = MASK_WIDTH; break;
            case WIPE_DOWN: place = y; span = MASK_HEIGHT; break;
            case WIPE_UP: place = MASK_HEIGHT - 1 - y; span = MASK_HEIGHT; break;
            case BLINDS: place = y % size; span = size; break;
            case BLINDS_VERTICAL: place = x % size; span = size; break;
            case DISSOLVE:
                place = bayer(x, y, BAYER_BITS);
                span = 1u << (2 * BAYER_BITS);
                break;
            case IRIS_OPEN: place = centre_distance(x, y); span = iris_span; break;
            case IRIS_CLOSE:
                place = iris_span - 1 - centre_distance(x, y);
                span = iris_span;
                break;
            // With size 40, pixel (50, 10) is in an odd square and gets 40 + 10 = 50 of a span of
            // 80. Any index without a case above also lands here.
            default: {   // CHECKERBOARD
                uint32_t second_half = (x / size + y / size) & 1;
                place = second_half * size + x % size;
                span = 2 * size;
                break;
            }
            }
            order[y * MASK_WIDTH + x] = place;
        }
    return span;
}

void mask_frame(const uint32_t *order, uint32_t span, int32_t k,
                int32_t frames, uint8_t *frame)
{
    // With span 640 and 5 frames, frame 1 gets threshold 160, so wipe-right shows columns 0 to
    // 159. A single frame would divide by zero.
    uint64_t threshold = static_cast<uint64_t>(span) * static_cast<uint64_t>(k) /
                         static_cast<uint64_t>(frames - 1);
    // The loop below only sets bits, so the old contents must be cleared first.
    std::memset(frame, 0, MASK_FRAME_BYTES);
    for (int32_t p = 0; p < MASK_PIXELS; ++p)
        if (order[p] < threshold)
            frame[p / 8] = static_cast<uint8_t>(frame[p / 8] | 0x80 >> (p % 8));
}
