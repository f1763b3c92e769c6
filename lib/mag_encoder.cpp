// The MAG encoder, one for both colour depths (16 and 256 colours).
//
// A colour depth is a constant description (colour_depth): the bits of one
// palette index in a unit, and with them the pixels a unit holds and a line
// covers, and the palette entries searched, written and stated in the header
// (which also sets the screen mode byte).  raw_to_mag16 and raw_to_mag256
// pass their description to the one encoder below.
//
// The encoding of one picture of W x H pixels:
//  - A line is covered by 2F units of two bytes, F being the flag bytes per
//    line: ceil(W / 8) at 16 colours (4 pixels of 4 bits per unit), ceil(W / 4)
//    at 256 colours (2 pixels of 8 bits).  Pixels from x = W to the end of the
//    last unit are filler pixels of index 0, for which nothing is read.  The
//    indexes are packed into a unit left to right from its high bits down.
//  - A pixel's index is the first palette entry equal to it in all three
//    bytes, 0 when none is; a pixel cut short by the end of the file never
//    matches (the lookup of colour_lookup.h).
//  - The raw image file is read once.  Every unit is kept in a ring of the
//    current line and the 16 above it (unit k of line y in slot
//    k * 17 + y mod 17) and gets a flag: the flag of the first copy position,
//    in the trial order of TRIAL_ORDER, that holds an equal unit and lies
//    inside the picture, else flag 0, in which case its two bytes go to the
//    pixel work file.
//  - The flag table keeps the flags of the whole picture: F x H flag bytes,
//    column by column (flag byte (c, y) at c * H + y), two units a byte, the
//    left one in the high nibble.  After the scan each flag byte is replaced
//    by its exclusive or with the one above it, bottom line first (flag B
//    transform); line 0 stays.
//  - Flag A has one bit per flag byte, line by line, left to right, from bit
//    7 down: 1 where the transformed flag byte is not 0.  Those bytes, in the
//    same order, are flag B.
//  - The MAG file: identification texts and a header with zero sizes, the
//    palette, flag A (written straight behind the palette), then the flag B
//    work file and the pixel work file appended, and last the header again
//    at the start of the file with the final sizes.
//
// Work files: two files in the current directory named mag<n>.$$$ by one
// generator (the flag B work file first, then the pixel work file), created
// exclusively; when another process takes a name between the generator's
// existence test and the creation, the next name is drawn.
//
// Failures: the flag table is one block of at most 65,535 bytes and so is
// the unit ring; a picture needing more is refused with RES_NO_MEMORY before
// any work file exists.  A failed write to a work file or to the MAG stream
// (the final header included), a work file that cannot be reopened or read
// back, and a MAG stream that cannot be repositioned give RES_WRITE_ERROR.
// After any failure the work files are closed and deleted.
#include <cerrno>
#include <memory>
#include <new>

#include "colour_lookup.h"
#include "host.h"
#include "magimage.h"

namespace {

// A colour depth as the encoder sees it.
struct colour_depth {
    int index_bits;           // bits of one palette index in a unit
    int pixels_per_unit;      // UNIT_BITS / index_bits
    int16_t palette_entries;  // searched, written and stated in the header
};

const int UNIT_BITS = 16;             // a unit is two bytes of pixel data
const int UNITS_PER_FLAG_BYTE = 2;    // a flag is a nibble
const int32_t MAX_BLOCK = 65535;      // largest buffer of one block
const char WORK_FILE_BASE[] = "mag";
const int32_t MAX_NAME_ATTEMPTS = 65536;   // the longest cycle of names

constexpr colour_depth DEPTH_16 = {4, UNIT_BITS / 4, 16};
constexpr colour_depth DEPTH_256 = {8, UNIT_BITS / 8, 256};

// A copy position: flag, and the distance in units (dx) and lines (dy).
struct copy_trial {
    int flag;
    int dx;
    int dy;
};

// The copy positions in the order they are tried; the first equal unit wins.
const copy_trial TRIAL_ORDER[] = {
    {1, -1, 0},  {4, 0, -1},  {5, -1, -1},  {6, 0, -2},   {7, -1, -2},
    {9, 0, -4},  {10, -1, -4}, {2, -2, 0},  {8, -2, -2},  {11, -2, -4},
    {12, 0, -8}, {13, -1, -8}, {14, -2, -8}, {3, -4, 0},  {15, 0, -16},
};
const int TRIALS = sizeof TRIAL_ORDER / sizeof TRIAL_ORDER[0];

// Reads one pixel and returns its index: the first palette entry equal to
// it, 0 when none is or when the file ends inside the pixel.
inline unsigned next_pixel_index(FILE *raw, const uint8_t *palette, int entries,
                                 colour_cache &cache)
{
    const int r = host_getc(raw);
    const int g = host_getc(raw);
    const int b = host_getc(raw);
    if ((r | g | b) < 0)
        return 0;
    const int index = find_colour(cache, palette, entries, r, g, b);
    return index < 0 ? 0 : static_cast<unsigned>(index);
}

// ---------------------------------------------------------------------------
// Work files

struct work_file {
    char name[NAME_BUFFER_SIZE];
    FILE *stream;
    bool created;    // the file exists and is to be deleted
};

struct work_files {
    work_file flag_b;
    work_file pixels;
};

// Creates a work file under the next free name of `names`, exclusively.
result_code create_work_file(temp_name_generator *names, work_file *file)
{
    for (int32_t attempt = 0; attempt < MAX_NAME_ATTEMPTS; ++attempt) {
        if (make_temp_name(names, file->name) == nullptr)
            return RES_WRITE_ERROR;
        errno = 0;
        file->stream = host_open(file->name, "wbx");
        if (file->stream != nullptr) {
            file->created = true;
            return RES_SUCCESS;
        }
        if (errno != EEXIST)
            return RES_WRITE_ERROR;
        // taken since the existence test: draw the next name
    }
    return RES_WRITE_ERROR;
}

// Closes a work file's stream; RES_WRITE_ERROR when anything written to it
// failed.
result_code close_work_file(work_file *file)
{
    const bool failed = std::ferror(file->stream) != 0;
    const bool close_failed = std::fclose(file->stream) != 0;
    file->stream = nullptr;
    return failed || close_failed ? RES_WRITE_ERROR : RES_SUCCESS;
}

// Appends the (closed) work file to the MAG stream and closes it again.
result_code append_work_file(work_file *file, FILE *mag)
{
    file->stream = host_open(file->name, "rb");
    if (file->stream == nullptr)
        return RES_WRITE_ERROR;
    copy_stream(file->stream, mag);
    const bool read_failed = std::ferror(file->stream) != 0;
    std::fclose(file->stream);
    file->stream = nullptr;
    return read_failed || std::ferror(mag) ? RES_WRITE_ERROR : RES_SUCCESS;
}

void delete_work_file(work_file *file)
{
    if (file->stream != nullptr) {
        std::fclose(file->stream);
        file->stream = nullptr;
    }
    if (file->created) {
        host_remove(file->name);
        file->created = false;
    }
}

// ---------------------------------------------------------------------------
// The encoder's phases

struct picture_layout {
    int16_t width;
    int16_t height;
    int32_t flag_bytes_per_line;    // F
    int32_t units_per_line;         // 2F
};

// Sizes recorded for the final header.
struct area_sizes {
    int32_t flag_a;
    int32_t flag_b;
    int32_t pixel_data;
};

// Reads the pixels, gives every unit its flag in the flag table and writes
// the units of flag 0 to the pixel work file.
result_code scan_picture(FILE *raw, const picture_layout &layout, const colour_depth &depth,
                         const uint8_t *palette, uint8_t *flag_table, uint16_t *ring,
                         FILE *pixels, int32_t *pixel_data_size)
{
    colour_cache cache = {};
    int32_t pixel_bytes = 0;
    // The copy positions that lie inside the picture on the current line,
    // in trial order: their flag, the first unit they hold for, and their
    // distance in the ring from the current unit's slot.
    struct line_trial {
        int flag;
        int32_t first_unit;
        int32_t ring_offset;
    } trials[TRIALS];

    for (int32_t y = 0; y < layout.height; ++y) {
        const int32_t row = y % MAG_RING_LINES;
        int line_trials = 0;
        for (const copy_trial &trial : TRIAL_ORDER) {
            if (y + trial.dy < 0)
                continue;
            const int32_t from_row = (y + trial.dy) % MAG_RING_LINES;
            trials[line_trials++] = {trial.flag, -trial.dx,
                                     trial.dx * MAG_RING_LINES + from_row - row};
        }
        int32_t x = 0;
        for (int32_t k = 0; k < layout.units_per_line; ++k) {
            unsigned unit = 0;
            for (int i = 0; i < depth.pixels_per_unit; ++i, ++x) {
                const unsigned index =
                    x < layout.width ? next_pixel_index(raw, palette, depth.palette_entries, cache)
                                     : 0;
                unit = unit << depth.index_bits | index;
            }
            uint16_t *slot = ring + k * MAG_RING_LINES + row;
            *slot = static_cast<uint16_t>(unit);

            int flag = 0;
            for (int t = 0; t < line_trials; ++t) {
                if (k >= trials[t].first_unit && slot[trials[t].ring_offset] == unit) {
                    flag = trials[t].flag;
                    break;
                }
            }
            set_flag_nibble(flag_table, layout.height, k, y, flag);
            if (flag == 0) {
                host_putc(static_cast<int>(unit >> 8), pixels);
                host_putc(static_cast<int>(unit & 0xFF), pixels);
                pixel_bytes += UNIT_BITS / 8;
            }
        }
        if (std::feof(raw) || std::ferror(raw))
            return RES_READ_ERROR;   // fewer than W x H pixels
    }
    *pixel_data_size = pixel_bytes;
    return RES_SUCCESS;
}

// The flag B transform: every flag byte becomes its exclusive or with the
// flag byte above it, bottom line first.
void flag_b_transform(uint8_t *flag_table, const picture_layout &layout)
{
    for (int32_t c = 0; c < layout.flag_bytes_per_line; ++c) {
        uint8_t *column = flag_table + c * layout.height;
        for (int32_t y = layout.height - 1; y >= 1; --y)
            column[y] ^= column[y - 1];
    }
}

// Flag A into the MAG stream, flag B into its work file.
void write_flags(const uint8_t *flag_table, const picture_layout &layout, FILE *mag,
                 FILE *flag_b, area_sizes *sizes)
{
    int32_t flag_b_bytes = 0;
    put_flag_bit(nullptr, FLAG_BIT_0);   // empty the writer
    for (int32_t y = 0; y < layout.height; ++y)
        for (int32_t c = 0; c < layout.flag_bytes_per_line; ++c) {
            const uint8_t byte = flag_table[c * layout.height + y];
            if (byte != 0) {
                put_flag_bit(mag, FLAG_BIT_1);
                host_putc(byte, flag_b);
                ++flag_b_bytes;
            } else {
                put_flag_bit(mag, FLAG_BIT_0);
            }
        }
    put_flag_bit(mag, FLAG_BIT_FLUSH);
    const int32_t bits = layout.flag_bytes_per_line * layout.height;
    sizes->flag_a = (bits + 7) / 8;
    sizes->flag_b = flag_b_bytes;
}

// Flushes the MAG stream, so that a failed write shows before the stream is
// repositioned or handed back.
result_code flush_mag(FILE *mag)
{
    return std::fflush(mag) != 0 || std::ferror(mag) ? RES_WRITE_ERROR : RES_SUCCESS;
}

result_code encode(FILE *raw, FILE *mag, int16_t *width, int16_t *height,
                   const uint8_t *palette, const colour_depth &depth, work_files *files)
{
    picture_layout layout = {};
    result_code result = read_raw_header(raw, &layout.width, &layout.height);
    if (width != nullptr)
        *width = layout.width;
    if (height != nullptr)
        *height = layout.height;
    if (result != RES_SUCCESS)
        return result;
    if (palette == nullptr)
        return RES_DATA_ERROR;

    const int32_t pixels_per_flag_byte = depth.pixels_per_unit * UNITS_PER_FLAG_BYTE;
    layout.flag_bytes_per_line =
        round_to_multiple(layout.width, pixels_per_flag_byte) / pixels_per_flag_byte;
    layout.units_per_line = layout.flag_bytes_per_line * UNITS_PER_FLAG_BYTE;

    const int32_t flag_table_bytes = layout.flag_bytes_per_line * layout.height;
    if (flag_table_bytes > MAX_BLOCK)
        return RES_NO_MEMORY;
    std::unique_ptr<uint8_t[]> flag_table(new (std::nothrow) uint8_t[flag_table_bytes]());
    if (!flag_table)
        return RES_NO_MEMORY;
    const int32_t ring_units = layout.units_per_line * MAG_RING_LINES;
    if (ring_units * int32_t{sizeof(uint16_t)} > MAX_BLOCK)
        return RES_NO_MEMORY;
    std::unique_ptr<uint16_t[]> ring(new (std::nothrow) uint16_t[ring_units]);
    if (!ring)
        return RES_NO_MEMORY;

    temp_name_generator names;
    init_temp_name(&names, WORK_FILE_BASE);
    if ((result = create_work_file(&names, &files->flag_b)) != RES_SUCCESS ||
        (result = create_work_file(&names, &files->pixels)) != RES_SUCCESS)
        return result;

    area_sizes sizes = {};
    if ((result = scan_picture(raw, layout, depth, palette, flag_table.get(), ring.get(),
                               files->pixels.stream, &sizes.pixel_data)) != RES_SUCCESS ||
        (result = write_mag_header(mag, layout.width, layout.height, depth.palette_entries,
                                   0, 0, 0)) != RES_SUCCESS ||
        (result = write_mag_palette(mag, depth.palette_entries, palette)) != RES_SUCCESS)
        return result;

    flag_b_transform(flag_table.get(), layout);
    write_flags(flag_table.get(), layout, mag, files->flag_b.stream, &sizes);
    if (std::ferror(mag))
        return RES_WRITE_ERROR;

    if ((result = close_work_file(&files->pixels)) != RES_SUCCESS ||
        (result = close_work_file(&files->flag_b)) != RES_SUCCESS ||
        (result = append_work_file(&files->flag_b, mag)) != RES_SUCCESS ||
        (result = append_work_file(&files->pixels, mag)) != RES_SUCCESS)
        return result;
    delete_work_file(&files->flag_b);
    delete_work_file(&files->pixels);

    if ((result = flush_mag(mag)) != RES_SUCCESS)
        return result;
    if (std::fseek(mag, 0, SEEK_SET) != 0)
        return RES_WRITE_ERROR;
    if ((result = write_mag_header(mag, layout.width, layout.height, depth.palette_entries,
                                   sizes.flag_a, sizes.flag_b, sizes.pixel_data)) != RES_SUCCESS)
        return result;
    return flush_mag(mag);
}

// The one encoder behind both entry points: whatever the result, no work
// file is left open or on disk when it returns.
result_code encode_with_depth(FILE *raw, FILE *mag, int16_t *width, int16_t *height,
                              const uint8_t *palette, const colour_depth &depth)
{
    work_files files = {};
    const result_code result = encode(raw, mag, width, height, palette, depth, &files);
    delete_work_file(&files.flag_b);
    delete_work_file(&files.pixels);
    return result;
}

// The flag bit writer, shared by both encoders: bits fill `pending` from
// bit 7 down; `count` bits are in it.
struct flag_bit_writer {
    unsigned pending;
    int count;
};
flag_bit_writer flag_bits = {0, 0};

} // namespace

void put_flag_bit(FILE *stream, int mode)
{
    if (stream == nullptr) {
        flag_bits = {0, 0};
        return;
    }
    if (mode == FLAG_BIT_FLUSH) {
        if (flag_bits.count != 0)
            host_putc(static_cast<int>(flag_bits.pending), stream);
        return;
    }
    if (mode != FLAG_BIT_0)
        flag_bits.pending |= 0x80u >> flag_bits.count;
    if (++flag_bits.count == 8) {
        host_putc(static_cast<int>(flag_bits.pending), stream);
        flag_bits = {0, 0};
    }
}

void set_flag_nibble(uint8_t *flag_table, int32_t height, int32_t k, int32_t y, int flag)
{
    uint8_t &byte = flag_table[(k / UNITS_PER_FLAG_BYTE) * height + y];
    if (k % UNITS_PER_FLAG_BYTE == 0)
        byte = static_cast<uint8_t>(flag << 4);
    else
        byte = static_cast<uint8_t>(byte | flag);
}

result_code raw_to_mag16(FILE *raw, FILE *mag, int16_t *width, int16_t *height,
                         const uint8_t *palette)
{
    return encode_with_depth(raw, mag, width, height, palette, DEPTH_16);
}

result_code raw_to_mag256(FILE *raw, FILE *mag, int16_t *width, int16_t *height,
                          const uint8_t *palette)
{
    return encode_with_depth(raw, mag, width, height, palette, DEPTH_256);
}
