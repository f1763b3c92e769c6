// SPDX-License-Identifier: MIT
// picture_info.h - what maginfo tells of one file: the facts a MAG file
// states (its size, colours, screen mode, position, the texts of its text
// area, the machine code and flags) and the damage report of a decoding of
// the whole picture, or why there is none.
#ifndef PICTURE_INFO_H
#define PICTURE_INFO_H

#include <cstdint>
#include <string>

#include "mag_codec.h"
#include "mag_pixels.h"

struct picture_info {
    std::string file;                // the name as given
    bool is_mag = false;             // the facts below were read
    bool decoded = false;            // `damage` holds the decoding's report
    std::string error;               // why not (empty when decoded)
    bool too_large = false;          // not decoded: more pixels than allowed
    int variant = MAG_FORMAT_MAKI02;  // by the magic
    bool header_cut = false;         // the file ends inside the header: of
                                     // the facts only the texts and the
                                     // file size are known
    int64_t palette_missing = 0;     // bytes of the palette the file lacks
    int16_t width = 0, height = 0;
    int colours = 0;
    uint8_t screen_mode = 0;
    uint16_t x_start = 0, y_start = 0;
    uint8_t machine_code = 0, machine_flags = 0;
    int pixel_kind = 0;              // a mag_pixel_kind
    int32_t pixel_width = 0;         // pixels of a row as colours
    int32_t shown_width = 0, shown_height = 0;   // as the machine showed them
    // The text area's fields as UTF-8 (from code page 932): the machine
    // name (bytes 0 to 3) and the user name (bytes 4 to 21) without their
    // trailing blanks, the comment (from byte 22) as stored; all end at the
    // first byte 0x1A.
    std::string machine, user, comment;
    int64_t file_size = -1;
    mag_damage damage;
};

// The facts of the MAG file `name` and its damage report (not decoded when
// its header claims more than `max_pixels` pixels, nor when the file ends
// inside its header).  False when it is not a MAG file or cannot be read or
// decoded (`error` says why), and when the picture is damaged or its palette
// incomplete.
bool read_picture_info(const char *name, long max_pixels, picture_info *info);

// The three texts of a text area of `length` bytes (as picture_info holds
// them).
void split_texts(const uint8_t *texts, size_t length, std::string *machine,
                 std::string *user, std::string *comment);

#endif
