// SPDX-License-Identifier: MIT
// c_api_contexts.h - the contexts behind the C interface
// (include/magimage/magimage.h) and what its calls share.
//
// The C interface names its opaque contexts mag_decoder and mag_encoder, as
// the codec core names its C++ structs.  The calls have C linkage, so the
// names of their parameters' types do not reach the linker: inside the
// library the C header is read with its two context names standing for
// mag_c_decoder and mag_c_encoder, the structs defined here around the
// core's decoder and encoder.
#ifndef C_API_CONTEXTS_H
#define C_API_CONTEXTS_H

#define mag_decoder mag_c_decoder
#define mag_encoder mag_c_encoder
#include "magimage/magimage.h"
#undef mag_decoder
#undef mag_encoder

#include <cstddef>
#include <cstdint>
#include <memory>

#include "mag_codec.h"
#include "mag_pixels.h"

// A block of bytes that grows as they come (malloc'd, so that mag_free
// releases what mag_encode_memory gives).
struct byte_buffer {
    uint8_t *bytes = nullptr;
    size_t size = 0;
    size_t capacity = 0;

    byte_buffer() = default;
    byte_buffer(const byte_buffer &) = delete;
    byte_buffer &operator=(const byte_buffer &) = delete;
    ~byte_buffer();
};

// Room for `size` bytes in all; false when memory is short.
bool buffer_reserve(byte_buffer *buffer, size_t size);
// Appends `count` bytes; false when memory is short.
bool buffer_append(byte_buffer *buffer, const void *bytes, size_t count);
// Releases the block.
void buffer_clear(byte_buffer *buffer);
// A sink function appending to the byte_buffer `user`.
bool buffer_sink_function(void *user, const void *bytes, size_t count);

enum : int { DECODER_START_HELD = 2048 };   // read-function input held at once
enum : int { ENCODER_STAGED = 65536 };      // output gathered per write call

struct mag_c_decoder {
    enum stage_kind { NO_INPUT, HAS_INPUT, DECODING, FAILED };
    stage_kind stage = NO_INPUT;
    mag_status failure = MAG_OK;       // what a failed mag_decoder_info said
    mag_limits limits = {};
    // The input: a source over memory or a stream, or a read function whose
    // bytes are held (at first in `start`, later in `held` as well).
    mag_source source;
    mag_read_fn read = nullptr;
    void *user = nullptr;
    bool read_ended = false;           // the read function gave 0
    bool read_failed = false;
    uint8_t start[DECODER_START_HELD] = {};
    size_t start_size = 0;
    byte_buffer held;

    mag_facts facts;
    mag_decoder core;
    std::unique_ptr<uint8_t[]> line;   // a row of stored values, for colours
};

struct mag_c_encoder {
    bool begun = false;
    mag_encoder core;
    int index_limit = 16;              // indexes below it: 8, 16 or 256
    uint8_t palette[MAG_PALETTE_MAX_BYTES] = {};
    byte_buffer text_area;             // the texts written: names, comment, 0x1A
    mag_start_facts start;
    byte_buffer pixel_data;            // the rows' new units
    mag_write_fn write = nullptr;
    void *user = nullptr;
    uint8_t staged[ENCODER_STAGED] = {};
    size_t staged_size = 0;
    bool write_failed = false;
};

#endif
