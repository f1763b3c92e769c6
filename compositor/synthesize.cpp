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

int16_t synthesize(const char *background, const char *layer, int use_temp,
                   const std::string &prefix, const char *mask_name)
{
    FILE *mask = host_open(mask_name, "rb");
    if (mask == nullptr) {
        host_remove(background);
        host_remove(layer);
        return -1;
    }
    int16_t frame_count = 0;
    bool mask_ended = false;
    // A mask data stream whose length was not known in advance (a pipe) stops
    // where the frame count would pass its limit.
    while (!mask_ended && frame_count < FRAME_COUNT_LIMIT) {
        std::string name = frame_work_name(use_temp, prefix,
                                           static_cast<uint16_t>(frame_count));
        FILE *frame = host_open(name.c_str(), "wb");
        if (frame == nullptr) {
            con_printf("\ncannot open px file:[ %s ]( out_px )\n", name.c_str());
            std::fclose(mask);
            return -1;
        }
        write_raw_header(frame, FRAME_WIDTH, FRAME_HEIGHT);
        FILE *back = host_open(background, "rb");
        if (back == nullptr) {
            con_printf("\ncannot open [ %s ]( create_image1 )\n", background);
            std::fclose(frame);
            std::fclose(mask);
            return -1;
        }
        FILE *over = host_open(layer, "rb");
        if (over == nullptr) {
            con_printf("\ncannot open [ %s ]( create_image2 )\n", layer);
            std::fclose(back);
            std::fclose(frame);
            std::fclose(mask);
            return -1;
        }
        skip_raw_header(back);
        skip_raw_header(over);
        con_printf("\n__________     file : No.%d\r", frame_count + 1);
        fill_result filled = fill_frame(mask, back, over, frame);
        std::fclose(frame);
        std::fclose(back);
        std::fclose(over);
        ++frame_count;
        if (filled == MASK_UNREADABLE) {
            // Not the end of the mask data: no frame after it would be right.
            con_printf("\ncannot read data file:[ %s ]\n", mask_name);
            std::fclose(mask);
            return -1;
        }
        mask_ended = filled == MASK_ENDED;
    }
    std::fclose(mask);
    if (!mask_ended) {
        // Every frame file the count allows holds a complete frame: the mask
        // data (a stream of unknown length) has more frames than a run can
        // encode.
        print_too_many_frames(frame_count, true);
        return -1;
    }
    con_printf("\r%33s\r", "");
    return frame_count;
}
