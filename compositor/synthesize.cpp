// Frame synthesis: one raw image file of 640 x 400 per frame of the mask data
// file, every pixel from the layer where the mask bit is 1 and from the
// background where it is 0.  Nothing is held in memory: the mask data file is
// read once, both decoded pictures are read afresh for every frame.
#include <cstdio>

#include "compositor.h"
#include "host.h"
#include "magimage.h"

enum fill_result { FRAME_FILLED, MASK_ENDED, MASK_UNREADABLE };

// Fills the frame from the mask data until a frame's 32000 mask bytes are
// used up or the mask data ends, printing a "#" for every band of 3200 mask
// bytes.  A byte read past the end of an input is the end-of-file value,
// whose low byte 0xFF is written.
static fill_result fill_frame(FILE *mask, FILE *background, FILE *layer, FILE *frame)
{
    for (int i = 0; i < MASK_FRAME_BYTES; ++i) {
        int bits = host_getc(mask);
        if (bits == EOF)
            return std::ferror(mask) ? MASK_UNREADABLE : MASK_ENDED;
        for (int bit = 7; bit >= 0; --bit) {
            bool from_layer = ((bits >> bit) & 1) != 0;
            for (int k = 0; k < 3; ++k) {
                int back_byte = host_getc(background);
                int layer_byte = host_getc(layer);
                host_putc(from_layer ? layer_byte : back_byte, frame);
            }
        }
        if (i % MASK_BAR_BYTES == 0)
            con_printf("#");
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
                               int16_t index)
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
    const fill_result filled = fill_frame(mask, back.get(), over.get(), frame.get());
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
    // A mask data stream whose length was not known in advance (a pipe) stops
    // where the frame count would pass its limit.
    int16_t frame_count = 0;
    while (frame_count < FRAME_COUNT_LIMIT) {
        const frame_result made =
            make_frame(mask.get(), background, layer, place, mask_name, frame_count);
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
