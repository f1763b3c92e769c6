// SPDX-License-Identifier: MIT
// animated_gif.h - an animated GIF written frame by frame and line by line:
// no global colour table, every frame with its own (a local colour table),
// its delay and no transparency, and the NETSCAPE2.0 application extension
// for looping forever.  On giflib on POSIX (animated_gif_giflib.cpp), on the
// Windows Imaging Component on Windows (animated_gif_wic.cpp).
#ifndef ANIMATED_GIF_H
#define ANIMATED_GIF_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// The codec's state of one GIF being written.
struct gif_writer;

struct gif_writer_closer {
    void operator()(gif_writer *writer) const;
};

struct animated_gif {
    std::unique_ptr<gif_writer, gif_writer_closer> writer;
};

// Begins a GIF of width x height (1 to 65535 each) on `stream`, which stays
// the caller's; `loop`: it repeats forever.  False with a message in `error`
// when the codec fails.
bool gif_begin(animated_gif *out, FILE *stream, int width, int height, bool loop,
               std::string *error);

// Begins a frame covering the whole picture, shown for `delay` hundredths of
// a second, with the colour table of `entries` (2, 4 ... 256) entries of
// `palette` (red, green, blue).
bool gif_begin_frame(animated_gif *out, const uint8_t *palette, int entries, int delay,
                     std::string *error);

// The frame's next line: width palette indexes below the frame's entries.
bool gif_put_line(animated_gif *out, uint8_t *indexes, std::string *error);

// Writes the trailer; the stream then holds the whole GIF (unflushed).
bool gif_finish(animated_gif *out, std::string *error);

// Lets go of a GIF that is not to be finished, while its stream is still
// open (before the output is discarded).
void gif_abandon(animated_gif *out);

// The message of a failure of the codec, as the functions above give it.
std::string gif_write_failure(const char *reason);

#endif
