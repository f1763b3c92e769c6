// Frame synthesis: one raw image file of 640 x 400 per frame of the mask data
// file, every pixel from the layer where the mask bit is 1 and from the
// background where it is 0.  The mask data file is read once, both decoded
// pictures afresh for every frame, all of them in bands of 3200 mask bytes
// and the 76,800 pixel bytes those choose between.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "compositor.h"
#include "host.h"
#include "magimage.h"

enum fill_result { FRAME_FILLED, MASK_ENDED, MASK_UNREADABLE };

// The bytes of one band: MASK_BAR_BYTES mask bytes and the pixels they
// choose between (8 pixels of 3 bytes a mask byte).
enum : size_t { BAND_PIXEL_BYTES = size_t{MASK_BAR_BYTES} * 8 * 3 };

struct band_buffers {
    uint8_t mask[MASK_BAR_BYTES];
    uint8_t back[BAND_PIXEL_BYTES];
    uint8_t layer[BAND_PIXEL_BYTES];
    uint8_t frame[BAND_PIXEL_BYTES];
};

// Reads `count` pixel bytes of a decoded picture into `bytes`; past its end
// the bytes are 0xFF (the low byte of the end-of-file value, as when read
// byte by byte).
static void read_pixels(FILE *picture, uint8_t *bytes, size_t count)
{
    const size_t got = std::fread(bytes, 1, count, picture);
    std::memset(bytes + got, 0xFF, count - got);
}

// Every pixel from the layer where its mask bit is 1, else from the
// background; the most significant bit is the first pixel.
static void choose_pixels(band_buffers *band, size_t mask_bytes)
{
    uint8_t *out = band->frame;
    const uint8_t *back = band->back, *layer = band->layer;
    for (size_t i = 0; i < mask_bytes; ++i) {
        const unsigned bits = band->mask[i];
        for (int bit = 7; bit >= 0; --bit) {
            const uint8_t *from = ((bits >> bit) & 1) != 0 ? layer : back;
            out[0] = from[0];
            out[1] = from[1];
            out[2] = from[2];
            out += 3;
            back += 3;
            layer += 3;
        }
    }
}

// Fills the frame from the mask data until a frame's 32000 mask bytes are
// used up or the mask data ends, band by band, printing a "#" for every band
// of 3200 mask bytes begun.
static fill_result fill_frame(FILE *mask, FILE *background, FILE *layer, FILE *frame,
                              band_buffers *band)
{
    for (int done = 0; done < MASK_FRAME_BYTES; done += MASK_BAR_BYTES) {
        const size_t got = std::fread(band->mask, 1, MASK_BAR_BYTES, mask);
        if (got > 0) {
            read_pixels(background, band->back, got * 24);
            read_pixels(layer, band->layer, got * 24);
            choose_pixels(band, got);
            std::fwrite(band->frame, 1, got * 24, frame);
            con_printf("#");
        }
        if (got < MASK_BAR_BYTES)
            return std::ferror(mask) ? MASK_UNREADABLE : MASK_ENDED;
    }
    return FRAME_FILLED;
}

static void skip_raw_header(FILE *stream)
{
    for (int k = 0; k < 4; ++k)
        host_getc(stream);
}

void print_too_many_frames(int64_t complete_frames, bool or_more)
{
    con_printf("\n■too many frames in data file : %lld%s (at most %d)\n",
               static_cast<long long>(complete_frames), or_more ? " or more" : "",
               MAX_COMPLETE_FRAMES);
}

// The outcome of one frame.
enum frame_result { FRAME_MADE, FRAME_LAST, FRAME_FAILED };

// Builds frame work file `index` from the mask data's position on: creates
// it, fills it from freshly opened decoded pictures and checks that every
// byte reached it.  FRAME_LAST when the mask data ended in it; FRAME_FAILED
// after a failure, its message printed.
static frame_result make_frame(FILE *mask, const char *background, const char *layer,
                               const work_place &place, const char *mask_name,
                               int16_t index, band_buffers *band)
{
    const std::string name = frame_work_name(place, static_cast<uint16_t>(index));
    stream_handle frame(host_open(name.c_str(), "wbx"));
    if (frame == nullptr) {
        con_printf("\ncannot open px file:[ %s ]( out_px )\n", name.c_str());
        return FRAME_FAILED;
    }
    write_raw_header(frame.get(), FRAME_WIDTH, FRAME_HEIGHT);
    stream_handle back(host_open(background, "rb"));
    if (back == nullptr) {
        con_printf("\ncannot open [ %s ]( create_image1 )\n", background);
        return FRAME_FAILED;
    }
    stream_handle over(host_open(layer, "rb"));
    if (over == nullptr) {
        con_printf("\ncannot open [ %s ]( create_image2 )\n", layer);
        return FRAME_FAILED;
    }
    skip_raw_header(back.get());
    skip_raw_header(over.get());
    con_printf("\n__________     file : No.%d\r", index + 1);
    const fill_result filled = fill_frame(mask, back.get(), over.get(), frame.get(), band);
    // A frame that did not reach the disk whole (a full disk, the file-size
    // limit) would be encoded as a wrong picture: the run stops.
    const bool written = std::ferror(frame.get()) == 0;
    if (host_close(frame) != 0 || !written) {
        con_printf("\ncannot write [ %s ]\n", name.c_str());
        return FRAME_FAILED;
    }
    if (filled == MASK_UNREADABLE) {
        // Not the end of the mask data: no frame after it would be right.
        con_printf("\ncannot read data file:[ %s ]\n", mask_name);
        return FRAME_FAILED;
    }
    return filled == MASK_ENDED ? FRAME_LAST : FRAME_MADE;
}

int16_t synthesize(const char *background, const char *layer,
                   const work_place &place, const char *mask_name)
{
    stream_handle mask(host_open(mask_name, "rb"));
    if (mask == nullptr)
        return -1;
    std::unique_ptr<band_buffers> band(new (std::nothrow) band_buffers);
    if (!band)
        return -1;
    // A mask data stream whose length was not known in advance (a pipe) stops
    // where the frame count would pass its limit.
    int16_t frame_count = 0;
    while (frame_count < FRAME_COUNT_LIMIT) {
        const frame_result made =
            make_frame(mask.get(), background, layer, place, mask_name, frame_count, band.get());
        if (made == FRAME_FAILED)
            return -1;
        ++frame_count;
        if (made == FRAME_LAST) {
            con_printf("\r%33s\r", "");
            return frame_count;
        }
    }
    // Every frame file the count allows holds a complete frame: the mask
    // data (a stream of unknown length) has more frames than a run can
    // encode.
    print_too_many_frames(frame_count, true);
    return -1;
}
