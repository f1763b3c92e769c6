// SPDX-License-Identifier: MIT
// The floor of a compositor run: a plain program that does only what every
// frame must do, in memory, with nothing of the MAG format: it reads the two
// pictures (raw image files) and the mask data once, builds each 640 x 400
// frame in memory, every pixel from the layer where its mask bit is 1, and
// writes each frame as a raw image file, which it then deletes.
//
//   frame_floor [--files] BACK.raw LAYER.raw MASK.da2 DIRECTORY [THREADS]
//
// With --files the frames are not built: the same files are written, each
// with the bytes of a frame not built (the floor of the files alone).
//
// Prints the frames made.  What a compositor does beyond this (decoding,
// encoding, work files) is its own cost.  With THREADS (default 1), that many
// threads make the frames, frame k on thread k mod THREADS: the floor of
// making frames on several cores at once, as far as this machine's writing
// of files allows.
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

const size_t FRAME_PIXELS = 640 * 400;
const size_t FRAME_MASK_BYTES = FRAME_PIXELS / 8;
const size_t HEADER_BYTES = 4;

std::vector<unsigned char> whole_file(const char *name)
{
    std::vector<unsigned char> bytes;
    FILE *file = std::fopen(name, "rb");
    if (file == nullptr)
        return bytes;
    unsigned char block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0)
        bytes.insert(bytes.end(), block, block + got);
    std::fclose(file);
    return bytes;
}

// The first 640 x 400 pixels of a raw image file, 0xFF past its end.
std::vector<unsigned char> frame_pixels(const char *name)
{
    std::vector<unsigned char> bytes = whole_file(name);
    std::vector<unsigned char> pixels(3 * FRAME_PIXELS, 0xFF);
    if (bytes.size() > HEADER_BYTES)
        std::memcpy(pixels.data(), bytes.data() + HEADER_BYTES,
                    std::min(pixels.size(), bytes.size() - HEADER_BYTES));
    return pixels;
}

// A frame's pixels, each from the layer where its mask bit is 1.
void build_frame(const std::vector<unsigned char> &back, const std::vector<unsigned char> &layer,
                 const unsigned char *bits, unsigned char *out)
{
    for (size_t p = 0; p < FRAME_PIXELS; ++p) {
        const unsigned char *from =
            (bits[p / 8] >> (7 - p % 8) & 1) != 0 ? &layer[3 * p] : &back[3 * p];
        out[3 * p] = from[0];
        out[3 * p + 1] = from[1];
        out[3 * p + 2] = from[2];
    }
}

// Builds (unless `files_only`) and writes the frames k = first, first +
// step, ... of `frames`; false when one cannot be written.
bool make_frames(const std::vector<unsigned char> &back, const std::vector<unsigned char> &layer,
                 const std::vector<unsigned char> &mask, const char *directory, size_t first,
                 size_t step, bool files_only)
{
    std::vector<unsigned char> frame(HEADER_BYTES + 3 * FRAME_PIXELS);
    const unsigned char header[HEADER_BYTES] = {0x02, 0x80, 0x01, 0x90};
    std::memcpy(frame.data(), header, HEADER_BYTES);
    const size_t frames = mask.size() / FRAME_MASK_BYTES;
    for (size_t k = first; k < frames; k += step) {
        if (!files_only)
            build_frame(back, layer, mask.data() + k * FRAME_MASK_BYTES,
                        frame.data() + HEADER_BYTES);
        const std::string name = std::string(directory) + "/frame" + std::to_string(k) + ".px";
        FILE *file = std::fopen(name.c_str(), "wb");
        if (file == nullptr || std::fwrite(frame.data(), 1, frame.size(), file) != frame.size() ||
            std::fclose(file) != 0) {
            std::fprintf(stderr, "frame_floor: cannot write %s\n", name.c_str());
            return false;
        }
        std::remove(name.c_str());
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const bool files_only = argc > 1 && std::strcmp(argv[1], "--files") == 0;
    if (files_only) {
        --argc;
        ++argv;
    }
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: frame_floor [--files] BACK.raw LAYER.raw MASK.da2 "
                             "DIRECTORY [THREADS]\n");
        return 2;
    }
    const std::vector<unsigned char> back = frame_pixels(argv[1]);
    const std::vector<unsigned char> layer = frame_pixels(argv[2]);
    const std::vector<unsigned char> mask = whole_file(argv[3]);
    const size_t threads = argc == 6 ? std::strtoul(argv[5], nullptr, 10) : 1;
    if (threads < 1 || threads > 64) {
        std::fprintf(stderr, "frame_floor: THREADS is 1 to 64\n");
        return 2;
    }
    std::vector<char> written(threads, 0);
    std::vector<std::thread> workers;
    for (size_t t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            written[t] = make_frames(back, layer, mask, argv[4], t, threads, files_only) ? 1 : 0;
        });
    for (std::thread &worker : workers)
        worker.join();
    for (char w : written)
        if (w == 0)
            return 1;
    std::printf("%zu\n", mask.size() / FRAME_MASK_BYTES);
    return 0;
}
