// SPDX-License-Identifier: MIT
// compositor.h - the compositor's own steps: the names of its work files and
// output pictures, the work-space check and the synthesis of the frames.
#ifndef COMPOSITOR_H
#define COMPOSITOR_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "program_steps.h"

enum : int {
    FRAME_WIDTH = 640,
    FRAME_HEIGHT = 400,
    FRAME_PIXELS = FRAME_WIDTH * FRAME_HEIGHT,
    MASK_FRAME_BYTES = 32000,        // one bit per pixel of a frame
    MASK_BAR_BYTES = 3200,           // mask bytes per "#" of the progress bar
    FRAME_COUNT_LIMIT = 32767,       // the largest signed 16-bit frame count
    // Complete frames a run can handle: the frame count also counts the
    // frame begun when the mask data ends.
    MAX_COMPLETE_FRAMES = FRAME_COUNT_LIMIT - 1,
};

// Frame work file `index` in the run's work directory: "image", the index
// in lower-case hexadecimal, ".px".
std::string frame_work_name(const work_place &place, uint16_t index);
// Output picture `index`: "image", the index in hexadecimal, ".mag", always
// in the current directory.
std::string output_picture_name(uint16_t index);

// True when the file-name part of `name` has the form of a frame work file
// name ("image", hexadecimal digits, ".px"; any case).
bool looks_like_frame_work_name(const std::string &name);

// The first of `inputs` that the run would write over, by name or by the
// file it names: one of the output pictures 0 to `frame_files` - 2 (the
// frame begun last is never encoded).  Null when there is none; else the
// name of the run's file goes to `run_file`.
const std::string *input_among_outputs(int64_t frame_files,
                                       const std::vector<std::string> &inputs,
                                       std::string *run_file);

// Prints that the mask data holds `complete_frames` complete frames (or
// more, when `or_more`), more than a run can handle.
void print_too_many_frames(int64_t complete_frames, bool or_more);

// The decoded work file of an input picture in the run's work directory:
// the argument's last component with the extension "px", marked (see
// marked_work_name) until it would not be taken for a frame work file and
// is none of `taken` (the pictures decoded before it).
std::string decoded_work_name(const work_place &place, const char *argument,
                              const std::vector<std::string> &taken);

// Bytes of work files that a mask data file of `mask_bytes` bytes needs: the
// pixels and headers of its frames and room for the two decoded pictures.
int64_t required_temp_space(int64_t mask_bytes);

// 1 when the drive of `prefix` has more room than the run over the mask data
// file `mask_name` needs, else 0; prints its two lines.
int check_temp_space(const std::string &prefix, const char *mask_name);

// One frame's encoding into its picture, made on any thread and taken in
// frame order on the calling thread: until it is taken, the picture waits
// under a temporary name.
struct frame_encoding {
    int16_t index = 0;
    std::string frame, picture;
    prepared_call call;
    bool frame_removed = false;   // its work file deleted before its turn
};

// The encodings made as the frames were built, by frame index (null where a
// frame was not encoded then).
using early_encodings = std::vector<std::unique_ptr<frame_encoding>>;

// Encodes frame work file `index` into the (not yet named) picture
// image<n>.mag; the work file stays until the picture is taken.  With
// `pixels`, the frame's FRAME_PIXELS pixels that the work file was written
// whole with (RAW_PIXELS_SLACK bytes behind them), these are encoded
// instead of the file's, which are the same.  Safe on any thread.
void encode_frame(const work_place &place, int16_t index, frame_encoding *job,
                  const uint8_t *pixels = nullptr);

// Builds one frame work file for every 32000 bytes of the mask data file, the
// last being the frame begun when the mask data ended, and returns how many
// it made.  -1 after a failure, which has printed its message (nothing when
// the mask data file cannot be opened; a read error in the mask data file
// and a write to a frame work file that fails are failures too); every file
// is closed.
// `workers` threads build the frames (1: the calling thread alone); what
// is printed and the files made are the same for any number.  With
// `early`, each complete frame is encoded as soon as it is built, on the
// thread that built it, while the files the process may open leave room: its
// encoding goes to `early`, to be taken by encode_frames.
int16_t synthesize(const char *background, const char *layer,
                   const work_place &place, const char *mask_name, int workers = 1,
                   early_encodings *early = nullptr);

// Prints "■output MAG file now..." and takes every complete frame's encoding
// into its picture image<n>.mag in frame order: those of `early` (their work
// files deleted on the workers meanwhile), and the others encoded on
// `workers` threads; deletes each work file after it, and the last
// (unencoded) one at the end; the console and the files are those of one
// thread.  False when the run ends (its message printed).
// `*file_error` is set when a frame could not be encoded (its
// "file error [ %s ]" printed, the run going on).
bool encode_frames(const work_place &place, int16_t frame_count, int workers,
                   early_encodings *early, bool *file_error);

#endif
