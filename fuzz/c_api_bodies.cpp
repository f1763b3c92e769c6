// SPDX-License-Identifier: MIT
// The fuzz bodies on the library's C interface (magimage/magimage.h): any
// bytes decoded from memory under limits, and a decoded picture encoded
// again and decoded back.
#include <cstring>
#include <string>
#include <vector>

#include <magimage/magimage.h>

#include "fuzz_bodies.h"

namespace {

// A decoder, freed on every path.
struct decoder_holder {
    // May be null, so each user of the holder tests it before the first call on it.
    mag_decoder *decoder = mag_decoder_new();
    decoder_holder() = default;
    // A copy would free the same decoder a second time.
    decoder_holder(const decoder_holder &) = delete;
    decoder_holder &operator=(const decoder_holder &) = delete;
    ~decoder_holder() { mag_decoder_free(decoder); }
};

// The state behind read_pieces: `at` counts the bytes already handed out and `piece` caps a single
// call. The decoder is given only a pointer to it, so it has to stay alive while that decoder
// reads.
struct reader_input {
    const uint8_t *data;
    size_t size, at = 0, piece;
};

// Gives the smallest of what is left, what is asked for and `piece`, so short reads are normal.
// `at` never passes `size`, so the subtraction cannot wrap, and once the two are equal each call
// returns 0.
size_t read_pieces(void *user, void *buffer, size_t size)
{
    reader_input *in = static_cast<reader_input *>(user);
    size_t n = in->size - in->at;
    n = n < size ? n : size;
    // `piece` must be at least 1: with 0 each call would return nothing, just as at the end of the
    // input.
    n = n < in->piece ? n : in->piece;
    std::memcpy(buffer, in->data + in->at, n);
    in->at += n;
    return n;
}

// A picture as the C interface decodes it.
struct c_picture {
    mag_status status = MAG_OK;
    mag_info info = {};
    std::string comment;                 // the info's comment, held here
    std::vector<uint8_t> indexes;
    mag_damage_counts damage = {};
};

// Decodes from `d` (its input set), `rows_a_call` rows a call (at least 1).
const char *decode_all(mag_decoder *d, uint32_t rows_a_call, c_picture *p)
{
    std::memset(&p->info, 0, sizeof p->info);   // padding too: compared whole
    std::memset(&p->damage, 0, sizeof p->damage);
    mag_limits limits;
    mag_limits_default(&limits);
    limits.max_pixels = FUZZ_PIXEL_LIMIT;
    // Set before mag_decoder_info, so that the limits already hold when the header is read.
    if (mag_decoder_set_limits(d, &limits) != MAG_OK)
        return "C interface: the limits are not taken";
    p->status = mag_decoder_info(d, &p->info);
    // Tested before the early return below, so that failure codes must have a text as well.
    if (std::strcmp(mag_strerror(p->status), "unknown status") == 0)
        return "C interface: a status without a text";
    // A refused input is no problem in itself: the caller gets nullptr and must look at `status`
    // before using the indexes.
    if (p->status != MAG_OK)
        return nullptr;
    const mag_info &info = p->info;
    // The product is taken in 64 bits; in 32 bits, 65536 x 65536 would wrap to 0 and pass as
    // small.
    if (info.width < 1 || info.height < 1 || uint64_t(info.width) * info.height > FUZZ_PIXEL_LIMIT ||
        (info.colours != 8 && info.colours != 16 && info.colours != 256) ||
        info.machine_name_length > MAG_MACHINE_NAME_BYTES ||
        info.user_name_length > MAG_USER_NAME_BYTES)
        return "C interface: facts out of their ranges";
    p->comment.assign(reinterpret_cast<const char *>(info.comment), info.comment_length);
    // `info` refers to p->info, so the text has to be copied before this. An address left here
    // could make two equal pictures differ when fuzz_c_decode compares the whole struct.
    p->info.comment = nullptr;
    p->indexes.assign(size_t(info.width) * info.height, 0);
    // A step of 0 would never end. A step of 0xFFFFFFFF takes all rows in one call, as y then is
    // not below any 32-bit height.
    for (uint32_t y = 0; y < info.height; y += rows_a_call) {
        // The last call asks only for the rows left: 20 rows at 9 a call go as 9, 9 and 2.
        const uint32_t n = info.height - y < rows_a_call ? info.height - y : rows_a_call;
        if (mag_decoder_rows(d, p->indexes.data() + size_t(y) * info.width, info.width, n) != MAG_OK)
            return "C interface: a row does not decode";
    }
    // One byte is enough only because the call has to be refused without writing a row.
    uint8_t spare[1];
    if (mag_decoder_rows(d, spare, info.width, 1) != MAG_BAD_STATE)
        return "C interface: a row past the end";
    // An 8-colour picture may hold indexes up to 15 here; check_colour_rows masks them and
    // fuzz_c_reencode turns to 16 colours for them.
    const unsigned limit = info.colours == 256 ? 256 : 16;
    for (uint8_t index : p->indexes)
        if (index >= limit)
            return "C interface: an index beyond the colours";
    if (mag_decoder_damage(d, &p->damage) != MAG_OK)
        return "C interface: no damage report";
    return nullptr;
}

// The decoder is gone on return, so what the caller needs later must be held in `p` itself.
const char *decode_memory(const uint8_t *data, size_t size, uint32_t rows_a_call, c_picture *p)
{
    decoder_holder h;
    if (h.decoder == nullptr || mag_decoder_from_memory(h.decoder, data, size) != MAG_OK)
        return "C interface: no decoder over memory";
    return decode_all(h.decoder, rows_a_call, p);
}

bool damaged(const mag_damage_counts &d)
{
    return d.pixel_data_missing || d.flag_a_missing || d.flag_b_missing || d.copies_outside ||
           d.eight_colour_values || d.areas_past_end;
}

// The rows a call and the read function's pieces, from the input's last byte.
uint32_t rows_a_call_of(const uint8_t *data, size_t size)
{
    // Gives 1 to 9, never 0, which decode_all could not step by: a last byte of 20 gives 1 + 2 =
    // 3. Empty input has no last byte to read.
    return size > 0 ? 1 + data[size - 1] % 9 : 1;
}

}  // namespace

// The picture as colours, rows alternating between mag_decoder_rgb_rows and
// mag_decoder_rows (which share the rows): every row decodes, and a picture
// of palette indexes gives the palette's colours of `decoded`'s indexes.
const char *check_colour_rows(const uint8_t *data, size_t size, const c_picture &decoded)
{
    // A fresh decoder over the same bytes, as the one behind `decoded` has already given out all
    // its rows.
    decoder_holder h;
    if (h.decoder == nullptr || mag_decoder_from_memory(h.decoder, data, size) != MAG_OK)
        return "C interface: no decoder over memory";
    mag_limits limits;
    mag_limits_default(&limits);
    limits.max_pixels = FUZZ_PIXEL_LIMIT;
    mag_info info;
    if (mag_decoder_set_limits(h.decoder, &limits) != MAG_OK ||
        mag_decoder_info(h.decoder, &info) != MAG_OK)
        return "C interface: a picture's facts differ on a second decoding";
    if (info.rgb_width < 1 || info.rgb_width > 4 * uint64_t(info.width))
        return "C interface: a row of colours out of its range";
    std::vector<uint8_t> rgb(3 * size_t(info.rgb_width));
    std::vector<uint8_t> indexes(info.width);
    for (uint32_t y = 0; y < info.height; ++y) {
        if (y % 2 == 1) {
            // The indexes are not looked at; the call moves the shared row position on, so that
            // the next colour row is row y + 1.
            if (mag_decoder_rows(h.decoder, indexes.data(), info.width, 1) != MAG_OK)
                return "C interface: a row does not decode";
            continue;
        }
        if (mag_decoder_rgb_rows(h.decoder, rgb.data(), rgb.size(), 1) != MAG_OK)
            return "C interface: a row of colours does not decode";
        // Colours can be matched to indexes only when there is one colour pixel for each index;
        // other rows need only decode.
        if (info.pixels != MAG_PIXELS_PALETTE || info.rgb_width != info.width)
            continue;
        for (uint32_t x = 0; x < info.width; ++x) {
            const uint8_t index = decoded.indexes[size_t(y) * info.width + x];
            // At 8 colours only the low three bits choose the entry: index 11 takes entry 3.
            const uint8_t *entry = info.palette[info.colours == 8 ? index & 7 : index];
            if (std::memcmp(&rgb[3 * size_t(x)], entry, 3) != 0)
                return "C interface: a palette picture's colours are not its palette's";
        }
    }
    return nullptr;
}

const char *fuzz_c_decode(const uint8_t *data, size_t size)
{
    c_picture from_memory;
    if (const char *problem = decode_memory(data, size, rows_a_call_of(data, size), &from_memory))
        return problem;
    if (from_memory.status == MAG_OK)
        if (const char *problem = check_colour_rows(data, size, from_memory))
            return problem;
    // Through a read function, in pieces, all rows at once: the same.
    decoder_holder h;
    // Pieces run from 1 to 4336 bytes: a second-last byte of 3 gives 1 + 3 * 17 = 52.
    reader_input in = {data, size, 0, 1 + size_t(size > 1 ? data[size - 2] : 0) * 17};
    if (h.decoder == nullptr || mag_decoder_from_reader(h.decoder, read_pieces, &in) != MAG_OK)
        return "C interface: no decoder over a read function";
    c_picture from_reader;
    if (const char *problem = decode_all(h.decoder, 0xFFFFFFFFu, &from_reader))
        return problem;
    // Failed decodings are compared too: both ways must give the same status and leave the same
    // facts.
    if (from_reader.status != from_memory.status || from_reader.indexes != from_memory.indexes ||
        from_reader.comment != from_memory.comment ||
        std::memcmp(&from_reader.info, &from_memory.info, sizeof from_memory.info) != 0 ||
        std::memcmp(&from_reader.damage, &from_memory.damage, sizeof from_memory.damage) != 0)
        return "C interface: memory and a read function decode differently";
    return nullptr;
}

const char *fuzz_c_reencode(const uint8_t *data, size_t size)
{
    c_picture first;
    if (const char *problem = decode_memory(data, size, rows_a_call_of(data, size), &first))
        return problem;
    if (first.status != MAG_OK)
        return nullptr;
    mag_info info = first.info;
    // decode_all cleared this pointer, so it is set to the copy in `first`, which outlives the
    // encoding.
    info.comment = reinterpret_cast<const uint8_t *>(first.comment.data());
    // What the encoder takes only on the grid, or at 16 colours.
    const uint32_t grid = info.colours == 256 ? 4 : 8;
    // At 16 colours a start of 12 is off the grid of 8 and becomes 0; at 256 colours it is a
    // multiple of 4 and may stay.
    if (info.x_start % grid != 0 || info.x_start + info.width > 0x10000)
        info.x_start = 0;
    if (info.y_start + info.height > 0x10000)
        info.y_start = 0;
    // Indexes of 8 and above would not fit an 8-colour picture, and the indexes must come back
    // unchanged.
    if (info.colours == 8 && first.damage.eight_colour_values > 0)
        info.colours = 16;
    // Null and 0 beforehand, so that the refusal below can be seen to leave no output.
    void *bytes = nullptr;
    size_t length = 0;
    // The encoder writes MAKI02 alone: an older variant is refused, and the
    // picture is written as MAKI02.  A MAKI01 user field holds any bytes,
    // MAKI02's text area none that would end it (0x00, 0x1A): those become
    // blanks.
    std::string comment = first.comment;
    if (info.variant != MAG_VARIANT_MAKI02) {
        if (mag_encode_memory(&info, first.indexes.data(), info.width, &bytes, &length) !=
                MAG_UNSUPPORTED ||
            bytes != nullptr || length != 0)
            return "C interface: a variant the encoder cannot write is not refused";
        info.variant = MAG_VARIANT_MAKI02;
        const auto blank_enders = [](uint8_t *text, size_t length) {
            // Replacing byte for byte keeps each length, so the length fields stay right.
            for (size_t i = 0; i < length; ++i)
                if (text[i] == 0x00 || text[i] == 0x1A)
                    text[i] = ' ';
        };
        blank_enders(info.machine_name, info.machine_name_length);
        blank_enders(info.user_name, info.user_name_length);
        blank_enders(reinterpret_cast<uint8_t *>(comment.data()), comment.size());
        // Without this the encoder would still get the unblanked text of `first`.
        info.comment = reinterpret_cast<const uint8_t *>(comment.data());
    }
    const mag_status encoded = mag_encode_memory(&info, first.indexes.data(), info.width, &bytes,
                                                 &length);
    if (encoded != MAG_OK)
        return "C interface: a decoded picture does not encode";
    c_picture again;
    const char *problem = decode_memory(static_cast<const uint8_t *>(bytes), length, 7, &again);
    // Freed before any result is judged, so that no return below leaks it; `again` keeps its own
    // copies.
    mag_free(bytes);
    if (problem != nullptr)
        return problem;
    if (again.status != MAG_OK)
        return "C interface: an encoded picture does not decode";
    if (damaged(again.damage))
        return "C interface: an encoded picture reports damage";
    if (again.indexes != first.indexes)
        return "C interface: an encoded picture decodes to other indexes";
    // Compared with the adjusted `info` and the blanked comment, not with `first`, since the
    // colour count and text may have been changed on purpose above.
    if (again.comment != comment || again.info.width != info.width ||
        again.info.height != info.height || again.info.colours != info.colours ||
        std::memcmp(again.info.palette, info.palette, 3 * (info.colours == 256 ? 256 : 8)) != 0)
        return "C interface: an encoded picture has other facts";
    return nullptr;
}
