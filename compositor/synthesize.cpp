// SPDX-License-Identifier: MIT
// Frame synthesis: one raw image file of 640 x 400 per frame of the mask data
// file, every pixel from the layer where the mask bit is 1 and from the
// background where it is 0.  The mask data file is read once, in bands of
// 3200 mask bytes and the 76,800 pixel bytes those choose between.  The
// pixels a frame reads of each decoded picture are read once and held for
// every frame; where memory is short, each frame reads them afresh from the
// picture's work file.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <mutex>
#include <vector>

#include "choose_pixels.h"
#include "compositor.h"
#include "frame_order.h"
#include "host.h"
#include "magimage.h"
#include "shown_names.h"

// One frame: made on the calling thread from the mask data, built on a
// worker, its text printed in its turn.
struct frame_job {
    int16_t index = 0;
    uint8_t mask[MASK_FRAME_BYTES];
    size_t mask_bytes = 0;
    bool mask_unreadable = false;   // a read error ended the mask bytes
    bool last = false;              // the mask data ended in this frame
    std::string text;               // what the frame prints
    bool failed = false;
    bool write_failed = false;      // its work file could not be written
    bool short_of_memory = false;   // no room could be had to build it
    std::unique_ptr<frame_encoding> encoding;   // made as soon as it was built
};

// The bytes of one band: MASK_BAR_BYTES mask bytes and the pixels they
// choose between (8 pixels of 3 bytes a mask byte).
enum : size_t {
    BAND_PIXEL_BYTES = size_t{MASK_BAR_BYTES} * 8 * 3,
    FRAME_PIXEL_BYTES = size_t{FRAME_PIXELS} * 3,
};

// A worker's room: a band of each picture where they are read from their
// files, and the whole frame's pixels, built band by band and written at
// once (the file system takes one large write far faster than many), then
// encoded from here where the frame is encoded as soon as it is built.
struct band_buffers {
    uint8_t back[BAND_PIXEL_BYTES];
    uint8_t layer[BAND_PIXEL_BYTES];
    // The frame, and behind it the bytes that the encoder's lookups read.
    uint8_t frame[FRAME_PIXEL_BYTES + size_t{RAW_PIXELS_SLACK}];
    // The frame file's stream buffer: as long as the raw header, so that
    // the header goes out as the pixels come and the pixels in one write.
    char header[4];
};

// Reads the mask bytes of frame `index`: a frame's 32000, fewer where the
// mask data ends (or cannot be read on).
static void read_mask_frame(FILE *mask, int16_t index, frame_job *job)
{
    job->index = index;
    job->mask_bytes = std::fread(job->mask, 1, MASK_FRAME_BYTES, mask);
    job->mask_unreadable = std::ferror(mask) != 0;
    job->last = job->mask_bytes < size_t{MASK_FRAME_BYTES};
}

// Reads `count` pixel bytes of a decoded picture into `bytes`; past its end
// the bytes are 0xFF (the low byte of the end-of-file value, as when read
// byte by byte).
static void read_pixels(FILE *picture, uint8_t *bytes, size_t count)
{
    const size_t got = std::fread(bytes, 1, count, picture);
    std::memset(bytes + got, 0xFF, count - got);
}

// A decoded picture's work file opened at its first pixel (its 4 header
// bytes read past); null when it cannot be opened.
static stream_handle open_at_pixels(const char *name)
{
    stream_handle file(host_open(name, "rb"));
    if (file != nullptr)
        for (int k = 0; k < 4; ++k)
            host_getc(file.get());
    return file;
}

// The pixels of a decoded picture that a frame reads, as read from its work
// file: held in memory for every frame, or (memory short, the file not
// readable) read by each frame from the file itself.
struct picture_pixels {
    const char *name;
    std::unique_ptr<uint8_t[]> held;   // FRAME_PIXEL_BYTES, or null
};

static void hold_pixels(picture_pixels *picture)
{
    stream_handle file = open_at_pixels(picture->name);
    if (file == nullptr)
        return;
    picture->held.reset(new (std::nothrow) uint8_t[FRAME_PIXEL_BYTES]);
    if (picture->held != nullptr)
        read_pixels(file.get(), picture->held.get(), FRAME_PIXEL_BYTES);
}

// A frame's source of one picture's pixels: the held ones, else its work
// file opened for the frame (null when it cannot be opened).
struct pixel_source {
    const uint8_t *held = nullptr;
    stream_handle file;
};

static bool open_pixels(const picture_pixels &picture, pixel_source *source)
{
    source->held = picture.held.get();
    if (source->held != nullptr)
        return true;
    source->file = open_at_pixels(picture.name);
    return source->file != nullptr;
}

// The `count` pixel bytes of a band that begins at byte `at` of the frame.
static const uint8_t *band_pixels(pixel_source *source, size_t at, size_t count, uint8_t *room)
{
    if (source->held != nullptr)
        return source->held + at;
    read_pixels(source->file.get(), room, count);
    return room;
}

// Fills the frame from the job's mask bytes band by band, a "#" in its text
// for every band of 3200 mask bytes begun, and writes its pixels.
static void fill_frame(frame_job *job, pixel_source *background, pixel_source *layer,
                       FILE *frame, band_buffers *band)
{
    for (size_t done = 0; done < job->mask_bytes; done += MASK_BAR_BYTES) {
        const size_t bytes = std::min(job->mask_bytes - done, size_t{MASK_BAR_BYTES});
        const uint8_t *back = band_pixels(background, done * 24, bytes * 24, band->back);
        const uint8_t *over = band_pixels(layer, done * 24, bytes * 24, band->layer);
        choose_pixels(job->mask + done, bytes, back, over, band->frame + done * 24);
        con_format(&job->text, "#");
    }
    std::fwrite(band->frame, 1, job->mask_bytes * 24, frame);
}

void print_too_many_frames(int64_t complete_frames, bool or_more)
{
    con_printf("\n■too many frames in data file : %lld%s (at most %d)\n",
               static_cast<long long>(complete_frames), or_more ? " or more" : "",
               MAX_COMPLETE_FRAMES);
}

// Ends the job's frame as failed with its message.
static void fail_frame(frame_job *job, const char *format, const char *name)
{
    con_format(&job->text, format, shown_name(name).c_str());
    job->failed = true;
}

// The workers' rooms: a frame borrows one and gives it back, so that there
// are never more than frames under way at once (and none is a thread's own:
// MinGW's run-time faults destroying such objects as its threads end).
struct band_buffer_pool {
    std::mutex lock;
    std::vector<std::unique_ptr<band_buffers>> free;

    // Null when memory is short.
    std::unique_ptr<band_buffers> borrow()
    {
        std::lock_guard<std::mutex> hold(lock);
        if (free.empty())
            return std::unique_ptr<band_buffers>(new (std::nothrow) band_buffers);
        std::unique_ptr<band_buffers> room = std::move(free.back());
        free.pop_back();
        return room;
    }
    void give_back(std::unique_ptr<band_buffers> room)
    {
        std::lock_guard<std::mutex> hold(lock);
        free.push_back(std::move(room));
    }
};

// Builds the job's frame work file: creates it, fills it from the decoded
// pictures and checks that every byte reached it.
static void make_frame(frame_job *job, const picture_pixels &background,
                       const picture_pixels &layer, const work_place &place,
                       const char *mask_name, band_buffers *band)
{
    const std::string name = frame_work_name(place, static_cast<uint16_t>(job->index));
    stream_handle frame(host_open(name.c_str(), "wbx"));
    if (frame == nullptr)
        return fail_frame(job, "\ncannot open px file:[ %s ]( out_px )\n", name.c_str());
    std::setvbuf(frame.get(), band->header, _IOFBF, sizeof band->header);
    write_raw_header(frame.get(), FRAME_WIDTH, FRAME_HEIGHT);
    pixel_source back, over;
    if (!open_pixels(background, &back))
        return fail_frame(job, "\ncannot open [ %s ]( create_image1 )\n", background.name);
    if (!open_pixels(layer, &over))
        return fail_frame(job, "\ncannot open [ %s ]( create_image2 )\n", layer.name);
    con_format(&job->text, "\n__________     file : No.%d\r", job->index + 1);
    fill_frame(job, &back, &over, frame.get(), band);
    // A frame that did not reach the disk whole (a full disk, the file-size
    // limit) would be encoded as a wrong picture: the run stops.
    const bool written = std::ferror(frame.get()) == 0;
    if (host_close(frame) != 0 || !written) {
        job->write_failed = true;
        return fail_frame(job, "\ncannot write [ %s ]\n", name.c_str());
    }
    // Not the end of the mask data: no frame after it would be right.
    if (job->mask_unreadable)
        return fail_frame(job, "\ncannot read data file:[ %s ]\n", mask_name);
}

// Room for the encodings made early: each holds its picture unnamed (on
// POSIX with a descriptor) until the run takes it.
struct early_room {
    early_encodings *early;       // null: no frame is encoded early
    std::atomic<int> left{0};
};

// How many pictures may wait for their names: the files the process may
// open, less those of the run itself and of every worker at its busiest (a
// frame, the decoded pictures, a picture and the writer's work files).
static int held_picture_room(int workers)
{
    const int room = host_open_file_limit() - 64 - 8 * workers;
    return room > 0 ? room : 0;
}

// Encodes the job's frame as soon as it is built, from its pixels still in
// memory, when it is a complete frame, built whole, and there is room.  An
// encoding that could not be written, or had not the memory it needed, is
// dropped (its picture discarded): the frame is encoded again from its work
// file in its turn, as a single thread would.
static void encode_early(frame_job *job, const work_place &place, const uint8_t *pixels,
                         early_room *room)
{
    if (room->early == nullptr || job->failed || job->last || job->short_of_memory ||
        room->left.fetch_sub(1) <= 0)
        return;
    std::unique_ptr<frame_encoding> encoding(new frame_encoding);
    encode_frame(place, job->index, encoding.get(), pixels);
    if (encoding->call.opened &&
        (encoding->call.result == RES_WRITE_ERROR || encoding->call.result == RES_NO_MEMORY))
        return;
    job->encoding = std::move(encoding);
}

// Where a pass over the frames stands.
struct synthesis_state {
    int16_t frame_count = 0;     // frames taken
    int16_t made = 0;            // frames whose jobs were made
    bool mask_over = false;      // the mask data ended in a frame made
    bool failed = false;
    bool ended = false;          // the frame taken last was the last
    bool short_of_memory = false;  // the pass ended for want of memory
    int16_t again_from = -1;     // a frame to make again alone, or -1
    std::string failure_text;    // its text, printed if it fails again
};

// Makes and takes the frames from `state->frame_count` on.  A frame that
// could not be written while others were being written (a full disk that
// a single thread would not yet have filled) is not taken: it is named in
// `again_from`, with nothing printed.
static void synthesis_pass(FILE *mask, const picture_pixels &background,
                           const picture_pixels &layer, const work_place &place,
                           const char *mask_name, int workers, early_room *room,
                           synthesis_state *state)
{
    const int16_t first = state->frame_count;
    state->made = first;
    band_buffer_pool rooms;
    const order_result outcome = run_in_order<frame_job>(
        workers,
        [&](int64_t k, frame_job *job) {
            // A mask data stream whose length was not known in advance (a
            // pipe) stops where the frame count would pass its limit.
            if (state->mask_over || first + k >= FRAME_COUNT_LIMIT)
                return false;
            read_mask_frame(mask, static_cast<int16_t>(first + k), job);
            state->mask_over = job->last;
            ++state->made;
            return true;
        },
        [&](frame_job *job) {
            std::unique_ptr<band_buffers> band = rooms.borrow();
            if (band == nullptr) {
                job->short_of_memory = true;
                return;
            }
            make_frame(job, background, layer, place, mask_name, band.get());
            encode_early(job, place, band->frame, room);
            rooms.give_back(std::move(band));
        },
        [&](frame_job *job) {
            if (job->short_of_memory) {
                state->short_of_memory = true;
                return false;
            }
            if (job->write_failed && workers > 1) {
                state->again_from = job->index;
                state->failure_text = job->text;
                return false;
            }
            con_write(job->text);
            if (job->failed) {
                state->failed = true;
                return false;
            }
            if (room->early != nullptr) {
                room->early->resize(static_cast<size_t>(job->index));
                room->early->push_back(std::move(job->encoding));
            }
            ++state->frame_count;
            state->ended = job->last;
            return !state->ended;
        });
    if (outcome == ORDER_NO_MEMORY)
        state->short_of_memory = true;
}

// Prepares the making again of frame `index` alone: the frames after it
// that were made go, and the mask data goes back to the frame's start.
// False when the mask data cannot go back (a pipe).
static bool make_room_for(FILE *mask, const work_place &place, int16_t index, int16_t made)
{
    for (int16_t k = index; k < made; ++k)
        host_remove(frame_work_name(place, static_cast<uint16_t>(k)).c_str());
    return std::fseek(mask, long{index} * MASK_FRAME_BYTES, SEEK_SET) == 0;
}

int16_t synthesize(const char *background, const char *layer, const work_place &place,
                   const char *mask_name, int workers, early_encodings *early)
{
    stream_handle mask(host_open(mask_name, "rb"));
    if (mask == nullptr)
        return -1;
    picture_pixels back = {background, nullptr}, over = {layer, nullptr};
    hold_pixels(&back);
    hold_pixels(&over);
    early_room room;
    room.early = early;
    room.left = early != nullptr ? held_picture_room(workers) : 0;
    synthesis_state state;
    synthesis_pass(mask.get(), back, over, place, mask_name, workers, &room, &state);
    if (state.again_from >= 0) {
        // From the frame that failed on, one frame at a time, as a single
        // thread makes them.
        const int16_t again = state.again_from;
        state.again_from = -1;
        state.mask_over = false;
        if (!make_room_for(mask.get(), place, again, state.made)) {
            con_write(state.failure_text);
            return -1;
        }
        synthesis_pass(mask.get(), back, over, place, mask_name, 1, &room, &state);
    }
    if (state.short_of_memory) {
        host_fail_for_memory();
        return -1;
    }
    if (state.failed)
        return -1;
    if (!state.ended) {
        // Every frame file the count allows holds a complete frame: the mask
        // data (a stream of unknown length) has more frames than a run can
        // encode.
        print_too_many_frames(state.frame_count, true);
        return -1;
    }
    con_printf("\r%33s\r", "");
    return state.frame_count;
}
