// SPDX-License-Identifier: MIT
// animated_gif.h - an animated GIF written frame by frame and line by line
// with giflib: no global colour table, every frame with its own (a local
// colour table), its delay and no transparency, and the NETSCAPE2.0
// application extension for looping forever.
#ifndef ANIMATED_GIF_H
#define ANIMATED_GIF_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include <gif_lib.h>

struct gif_file_closer {
    void operator()(GifFileType *gif) const;
};

struct animated_gif {
    std::unique_ptr<GifFileType, gif_file_closer> gif;
    int width = 0, height = 0;
};

// Begins a GIF of width x height (1 to 65535 each) on `stream`, which stays
// the caller's; `loop`: it repeats forever.  False with a message in `error`
// when giflib fails.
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

#endif
