// SPDX-License-Identifier: MIT
// mag_input.h - a MAG picture opened for decoding by the newer tools: its
// stream, the decoder's source over it and the facts read from its start.
#ifndef MAG_INPUT_H
#define MAG_INPUT_H

#include <memory>
#include <string>
#include <vector>

#include "host.h"
#include "mag_codec.h"

// Stays where it was opened: the source points into itself.
struct mag_input {
    stream_handle stream;
    std::vector<uint8_t> bytes;   // standard input's, read whole
    mag_source source;
    std::unique_ptr<mag_facts> facts;
    // A file that ends before its palette does: inside the header (its
    // size, the byte it is cut at; -1 when it holds the whole header) or
    // inside the palette (the bytes it lacks).  Not known for a stream of
    // unknown position: -1 and 0 then.
    int64_t header_cut_at = -1;
    int64_t palette_missing = 0;

    mag_input() = default;
    mag_input(const mag_input &) = delete;
    mag_input &operator=(const mag_input &) = delete;
};

// Opens the file `name` ("-": standard input, read whole first, as the
// decoder moves about in a picture) and reads the facts of its start (mag_read_facts);
// the source then stands behind the palette.  False with the message in
// `error`: "cannot open it (...)" or decode_failure's.  Of a file cut
// inside its header only the texts of the facts are the file's.
bool open_mag_input(const char *name, mag_input *input, std::string *error);

#endif
