// mag_reader.cpp - the MAG reader: decodes a 16-, 8- or 256-colour MAG
// picture into a raw image file, line by line, each pixel straight to the
// output stream.
//
// How the reader treats pictures that other programs made, or that are
// damaged:
//
// - Lines off the unit grid.  A line's pixel data covers x start rounded down
//   to a multiple of 8 (16 and 8 colours) or 4 (256 colours) up to x end
//   rounded up to the next such multiple, less one.  The reader decodes that
//   whole span (flag bytes and units per line come from it) and writes
//   exactly the pixels from x start to x end, so the raw image file holds
//   `width` pixels per line.  With x start on the grid this is the usual
//   ceil(width / 8), respectively ceil(width / 4), flag bytes per line, and
//   a width off the grid just drops the decoded pixels past x end.
// - Size.  Any picture of 1 to 32,767 by 1 to 32,767 pixels is decoded; the
//   buffers are not held to 16-bit sizes.
// - Copies that reach outside the picture (above line 0, or left of unit 0)
//   give the unit 00 00.  A copy never reads a ring row of a line that has
//   not been decoded: rows above line 0 are one row of zeros, and the rows
//   carry four units of zeros to their left.
// - Flag areas.  Flag A bits that the file does not hold read 0 (the flag
//   byte keeps its value from the line above); a flag A bit of 1 without a
//   flag B byte behind it combines with 0, which also keeps the value.
// - Bytes past the end of the file.  Every byte that is read singly and is
//   not there counts as 0xFF: header fields, palette entries and pixel data
//   alike (a missing pixel data byte is palette entry 15 at 16 colours, entry
//   255 at 256 colours).
// - 8-colour pictures use the first 8 palette entries; a pixel value of 8 to
//   15 shows the colour of the value less 8, as a display of three bit
//   planes does (so a missing pixel data byte there is entry 7).
// - Absurd size fields.  A negative flag A or flag B size counts as 0.  Flag
//   A is held only as far as the picture can use it (ceil(F * H / 8) bytes
//   for F flag bytes per line and H lines), flag B only as far as F * H
//   bytes, and neither further than the bytes left in the file when the
//   stream can tell its size; flag A bytes beyond what is held are passed
//   over, so flag B is still read from where the stored flag A ends.
// - The output stream.  Decoding stops at the first line after which the
//   output stream is in its error state, and the stream is flushed at the
//   end: a write that failed gives RES_WRITE_ERROR, never RES_SUCCESS.
#include <memory>
#include <new>

#include "host.h"
#include "magimage.h"

const char MAG_MAGIC[] = "MAKI02  ";

namespace {

typedef std::unique_ptr<uint8_t[]> byte_block;

// A zero-filled block of `size` bytes (at least one); null when memory is
// short.
byte_block allocate_block(int64_t size)
{
    return byte_block(new (std::nothrow) uint8_t[size > 0 ? size_t(size) : 1]());
}

// Reads and drops up to `count` bytes; stops at the end of the file.
void pass_over(FILE *stream, int64_t count)
{
    for (; count > 0; --count)
        if (host_getc(stream) == EOF)
            return;
}

// Bytes from the stream's position to its end; -1 when it cannot tell.
int64_t bytes_left(FILE *stream)
{
    const long here = ftell(stream);
    if (here < 0 || fseek(stream, 0, SEEK_END) != 0)
        return -1;
    const long end = ftell(stream);
    if (fseek(stream, here, SEEK_SET) != 0 || end < 0)
        return -1;
    return end > here ? end - here : 0;
}

int64_t smallest(int64_t a, int64_t b)
{
    return a < b ? a : b;
}

// The copy positions of the flags 1 to 15: distance in units, in lines.
struct copy_position {
    int dx;
    int dy;
};

const copy_position COPY_TABLE[16] = {
    {0, 0},   {-1, 0},  {-2, 0},  {-4, 0},  {0, -1},  {-1, -1}, {0, -2},  {-1, -2},
    {-2, -2}, {0, -4},  {-1, -4}, {-2, -4}, {0, -8},  {-1, -8}, {-2, -8}, {0, -16},
};

// Zero units left of every ring row: the furthest copy reaches 4 units left.
const int RING_MARGIN = 4 * 2;

inline void put_entry(const uint8_t *entry, FILE *out)
{
    host_putc(entry[0], out);
    host_putc(entry[1], out);
    host_putc(entry[2], out);
}

// One decoded line of units from `row`, pixels `first` to `first + count - 1`
// of it, as palette entries.
void put_line16(const uint8_t *row, int32_t first, int32_t count,
                const uint8_t *palette, FILE *out)
{
    int32_t p = first;
    const int32_t end = first + count;
    if ((p & 1) != 0 && p < end) {
        put_entry(palette + 3 * (row[p >> 1] & 0x0F), out);
        ++p;
    }
    for (; p + 1 < end; p += 2) {
        const uint8_t pair = row[p >> 1];
        put_entry(palette + 3 * (pair >> 4), out);
        put_entry(palette + 3 * (pair & 0x0F), out);
    }
    if (p < end)
        put_entry(palette + 3 * (row[p >> 1] >> 4), out);
}

void put_line256(const uint8_t *row, int32_t first, int32_t count,
                 const uint8_t *palette, FILE *out)
{
    for (int32_t p = first; p < first + count; ++p)
        put_entry(palette + 3 * row[p], out);
}

}  // namespace

uint16_t read_le16(FILE *stream)
{
    const unsigned low = static_cast<uint8_t>(host_getc(stream));
    const unsigned high = static_cast<uint8_t>(host_getc(stream));
    return static_cast<uint16_t>(low | high << 8);
}

uint32_t read_le32(FILE *stream)
{
    const uint32_t low = read_le16(stream);
    const uint32_t high = read_le16(stream);
    return low | high << 16;
}

result_code read_mag_palette(FILE *stream, int entries, uint8_t *palette)
{
    if (stream == nullptr || feof(stream) || ferror(stream))
        return RES_READ_ERROR;
    if (palette == nullptr) {
        pass_over(stream, 3 * int64_t(entries));
    } else {
        for (int i = 0; i < entries; ++i) {
            uint8_t *entry = palette + 3 * i;
            entry[1] = static_cast<uint8_t>(host_getc(stream));   // green
            entry[0] = static_cast<uint8_t>(host_getc(stream));   // red
            entry[2] = static_cast<uint8_t>(host_getc(stream));   // blue
        }
    }
    if (entries == 8)
        pass_over(stream, 8 * 3);
    return (feof(stream) || ferror(stream)) ? RES_READ_ERROR : RES_SUCCESS;
}

int32_t round_to_multiple(int32_t value, int32_t unit)
{
    // In 64 bits, so that no value or unit overflows on the way.
    const int64_t m = unit < 0 ? -int64_t(unit) : int64_t(unit);
    if (m == 0)
        return value;
    const int64_t v = value;
    const int64_t r = (v < 0 ? -v : v) % m;
    if (r == 0)
        return value;
    return static_cast<int32_t>(v > 0 ? v + m - r : v - m + r);
}

int mag_colours(uint8_t screen_mode)
{
    if (screen_mode & MAG_MODE_256_COLOURS)
        return 256;
    return (screen_mode & MAG_MODE_8_COLOURS) ? 8 : 16;
}

result_code read_mag_start(FILE *in, mag_header_fields *header)
{
    // The magic: a line of at most 8 characters.
    char magic[MAG_MAGIC_LENGTH];
    int magic_length = 0;
    while (magic_length < MAG_MAGIC_LENGTH) {
        const int byte = host_getc(in);
        if (byte == EOF)
            break;
        magic[magic_length++] = static_cast<char>(byte);
        if (byte == '\n')
            break;
    }
    if (magic_length == 0 || ferror(in))
        return RES_READ_ERROR;
    if (magic_length != MAG_MAGIC_LENGTH)
        return RES_DIFFERENT_FILE;
    for (int i = 0; i < MAG_MAGIC_LENGTH; ++i)
        if (magic[i] != MAG_MAGIC[i])
            return RES_DIFFERENT_FILE;

    // Machine name, user name and comment, up to the header start byte.
    for (;;) {
        const int byte = host_getc(in);
        if (byte == EOF)
            return RES_READ_ERROR;
        if (byte == 0x00)
            break;
    }
    header->position = ftell(in) - 1;

    host_getc(in);   // machine code
    host_getc(in);   // machine-dependent flags
    header->screen_mode = static_cast<uint8_t>(host_getc(in));
    header->x_start = read_le16(in);
    header->y_start = read_le16(in);
    header->x_end = read_le16(in);
    header->y_end = read_le16(in);
    header->flag_a_offset = read_le32(in);
    header->flag_b_offset = read_le32(in);
    header->flag_b_size = read_le32(in);
    header->pixel_data_offset = read_le32(in);
    header->pixel_data_size = read_le32(in);   // not needed for decoding
    return RES_SUCCESS;
}

result_code mag_to_raw(FILE *in, FILE *out, int16_t *width, int16_t *height,
                       int16_t *bits_per_pixel)
{
    if (width != nullptr)
        *width = 0;
    if (height != nullptr)
        *height = 0;
    if (bits_per_pixel != nullptr)
        *bits_per_pixel = 0;

    const result_code entry = peek_input(in);
    if (entry != RES_SUCCESS)
        return entry;

    mag_header_fields header;
    const result_code start = read_mag_start(in, &header);
    if (start != RES_SUCCESS)
        return start;
    const long header_position = header.position;

    const int16_t w = static_cast<int16_t>(header.x_end - header.x_start + 1);
    const int16_t h = static_cast<int16_t>(header.y_end - header.y_start + 1);
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;

    const int colours = mag_colours(header.screen_mode);
    if (bits_per_pixel != nullptr)
        *bits_per_pixel = colours == 256 ? 8 : 4;

    const result_code header_result = write_raw_header(out, w, h);
    if (header_result != RES_SUCCESS)
        return header_result;

    // The span of a line's pixel data, from x start rounded down to the grid.
    const int32_t pixels_per_flag_byte = colours == 256 ? 4 : 8;
    const int32_t lead = header.x_start & (pixels_per_flag_byte - 1);
    const int32_t flag_bytes =
        round_to_multiple(lead + w, pixels_per_flag_byte) / pixels_per_flag_byte;
    const int32_t units = 2 * flag_bytes;

    // Palette entries as red, green, blue; entries that the file does not
    // hold are 0xFF bytes, like every other byte past its end.  An 8-colour
    // picture's entries 8 to 15 repeat entries 0 to 7.
    const int palette_entries = colours == 256 ? 256 : 16;
    byte_block palette = allocate_block(3 * palette_entries);
    if (!palette)
        return RES_NO_MEMORY;
    for (int i = 0; i < 3 * palette_entries; ++i)
        palette[i] = 0xFF;
    read_mag_palette(in, colours, palette.get());
    if (colours == 8)
        for (int i = 0; i < 8 * 3; ++i)
            palette[8 * 3 + i] = palette[i];

    // How much of the flag areas the picture can use and the file can hold.
    const int64_t flag_count = int64_t(flag_bytes) * h;
    int64_t file_left = bytes_left(in);
    if (file_left < 0)
        file_left = INT64_MAX;
    const int64_t flag_a_size =
        static_cast<int32_t>(header.flag_b_offset - header.flag_a_offset);
    const int64_t flag_b_size = static_cast<int32_t>(header.flag_b_size);
    const int64_t flag_a_stored = flag_a_size > 0 ? smallest(flag_a_size, file_left) : 0;
    const int64_t flag_a_held = smallest(flag_a_stored, (flag_count + 7) / 8);
    const int64_t flag_b_held =
        flag_b_size > 0 ? smallest(smallest(flag_b_size, flag_count), file_left - flag_a_stored)
                        : 0;

    const int64_t ring_stride = RING_MARGIN + 2 * int64_t(units);
    byte_block ring = allocate_block(ring_stride * (MAG_RING_LINES + 1));
    if (!ring)
        return RES_NO_MEMORY;
    byte_block flag_a = allocate_block(flag_a_held);
    if (!flag_a)
        return RES_NO_MEMORY;
    byte_block flag_b = allocate_block(flag_b_held);
    if (!flag_b)
        return RES_NO_MEMORY;
    byte_block flag_line = allocate_block(flag_bytes);
    if (!flag_line)
        return RES_NO_MEMORY;

    const int64_t flag_a_read = int64_t(fread(flag_a.get(), 1, size_t(flag_a_held), in));
    pass_over(in, flag_a_stored - flag_a_held);
    const int64_t flag_b_read = int64_t(fread(flag_b.get(), 1, size_t(flag_b_held), in));
    if (header_position >= 0)
        fseek(in, long(header_position + int64_t(header.pixel_data_offset)), SEEK_SET);

    // Ring rows 0 to 16 hold lines y mod 17; row 17 stays zero and stands for
    // every line above line 0.
    uint8_t *const ring_rows = ring.get() + RING_MARGIN;
    const uint8_t *const zero_row = ring_rows + MAG_RING_LINES * ring_stride;
    const int64_t flag_a_bits = 8 * flag_a_read;
    int64_t next_a_bit = 0;
    int64_t next_b_byte = 0;
    uint8_t *const line = flag_line.get();

    for (int32_t y = 0; y < h; ++y) {
        for (int32_t j = 0; j < flag_bytes; ++j, ++next_a_bit) {
            if (next_a_bit >= flag_a_bits)
                continue;
            if ((flag_a[next_a_bit >> 3] & (0x80 >> (next_a_bit & 7))) == 0)
                continue;
            if (next_b_byte < flag_b_read)
                line[j] ^= flag_b[next_b_byte];
            ++next_b_byte;
        }

        uint8_t *const row = ring_rows + (y % MAG_RING_LINES) * ring_stride;
        const uint8_t *source[16];
        for (int f = 1; f < 16; ++f) {
            const int32_t from = y + COPY_TABLE[f].dy;
            const uint8_t *from_row =
                from < 0 ? zero_row : ring_rows + (from % MAG_RING_LINES) * ring_stride;
            source[f] = from_row + 2 * COPY_TABLE[f].dx;
        }
        for (int32_t k = 0; k < units; ++k) {
            const uint8_t pair = line[k >> 1];
            const int f = (k & 1) ? (pair & 0x0F) : (pair >> 4);
            uint8_t *const unit = row + 2 * k;
            if (f == 0) {
                unit[0] = static_cast<uint8_t>(host_getc(in));
                unit[1] = static_cast<uint8_t>(host_getc(in));
            } else {
                const uint8_t *const from = source[f] + 2 * k;
                unit[0] = from[0];
                unit[1] = from[1];
            }
        }

        if (colours == 256)
            put_line256(row, lead, w, palette.get(), out);
        else
            put_line16(row, lead, w, palette.get(), out);
        if (ferror(out))
            return RES_WRITE_ERROR;
    }

    if (fflush(out) != 0 || ferror(out))
        return RES_WRITE_ERROR;
    return RES_SUCCESS;
}
