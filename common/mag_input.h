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

    mag_input() = default;
    mag_input(const mag_input &) = delete;
    mag_input &operator=(const mag_input &) = delete;
};

// Opens the file `name` ("-": standard input, read whole first, as the
// decoder moves about in a picture) and reads the facts of its start (mag_read_facts);
// the source then stands behind the palette.  False with the message in
// `error`: "cannot open it (...)" or decode_failure's.
bool open_mag_input(const char *name, mag_input *input, std::string *error);

#endif
