// SPDX-License-Identifier: MIT
// mag_text_chunks.h - the MAG facts that a PNG carries in its text chunks,
// so that MAG -> PNG -> MAG keeps them:
//   tEXt "MAG:texts"   the whole text area between the magic and the header,
//                      byte for byte, as hexadecimal digits
//   tEXt "MAG:header"  "machine=XX flags=XX mode=XX x=N y=N": the header's
//                      machine code and flags, the screen mode byte (hex)
//                      and the x and y start (decimal)
//   iTXt "Author"      the user name (bytes 4 to 21 of the text area, trailing
//                      blanks trimmed) and
//   iTXt "Comment"     the comment (from byte 22 up to the first 0x1A), both
//                      converted from CP932 to UTF-8, for people to read.
#ifndef MAG_TEXT_CHUNKS_H
#define MAG_TEXT_CHUNKS_H

#include <cstdint>
#include <string>
#include <vector>

#include "mag_codec.h"
#include "png_files.h"

extern const char MAG_TEXTS_KEYWORD[];
extern const char MAG_HEADER_KEYWORD[];

// The chunks of a decoded picture's facts (MAG:texts only when the whole
// text area was kept).
std::vector<png_text_chunk> mag_text_chunks(const mag_facts &facts);

// Removes MAG:header from `chunks`: for pixels no longer as stored (rows or
// columns written twice), whose header facts would show them so again.
void drop_header_chunk(std::vector<png_text_chunk> *chunks);

// What the chunks of a PNG give back.
struct carried_mag_facts {
    bool has_texts = false;
    std::string texts;               // the text area's bytes
    bool has_header = false;
    uint8_t machine_code = 0, machine_flags = 0, screen_mode = 0;
    uint16_t x_start = 0, y_start = 0;
};

// Reads MAG:texts and MAG:header from `chunks`; a chunk that does not parse
// (or texts holding a byte 0x00) counts as absent.
carried_mag_facts carried_facts(const std::vector<png_text_chunk> &chunks);

// CP932 bytes as UTF-8; a byte that does not convert becomes U+FFFD.
std::string cp932_to_utf8(const std::string &bytes);

#endif
