// SPDX-License-Identifier: MIT
// PNG reading and writing on libpng.
//
// libpng reports errors by a long jump back to the function that set its
// jump buffer.  The functions that set one (read_header, read_rows,
// write_rows) keep no object with a destructor of its own: all state lives in
// a png_session in the caller's frame, so the jump skips nothing that needs
// releasing, and the caller releases libpng's structures and the buffers on
// every path.
#include "png_files.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <new>

#include <png.h>
#include <zlib.h>

#include "host.h"
#include "tool_files.h"

namespace {

// The size of the IDAT chunks of an indexed picture.
const size_t INDEXED_IDAT_BYTES = 64 * 1024;

// The bytes of a PNG file up to its header's width and height: the
// signature, the first chunk's length and type, and two numbers.
enum : size_t { PNG_SIGNATURE_BYTES = 8, PNG_START_BYTES = 24 };

struct png_session {
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[200] = "";
    FILE *stream = nullptr;
    // Reading: the file's start, read ahead, from byte `start_at` on still
    // to be given to libpng.
    uint8_t start[PNG_START_BYTES] = {};
    size_t start_at = PNG_START_BYTES;
    // Reading: the picture as the transformations deliver it.
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bit_depth = 0;
    size_t row_bytes = 0;
    bool indexes = false;   // palette indexes, one byte each
    bool interlaced = false;
};

void set_message(png_session *session, const char *text)
{
    std::snprintf(session->message, sizeof session->message, "%s", text);
}

void on_error(png_structp png, png_const_charp text)
{
    set_message(static_cast<png_session *>(png_get_error_ptr(png)), text);
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp)
{
}

// Reads through the buffered stream, the start read ahead first; a short
// read is the end of the file.
void on_read(png_structp png, png_bytep data, size_t length)
{
    png_session *session = static_cast<png_session *>(png_get_io_ptr(png));
    const size_t ahead = std::min(length, PNG_START_BYTES - session->start_at);
    std::memcpy(data, session->start + session->start_at, ahead);
    session->start_at += ahead;
    if (std::fread(data + ahead, 1, length - ahead, session->stream) != length - ahead)
        png_error(png, "the file ends inside the PNG data");
}

uint32_t big_endian_32(const uint8_t *bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 |
           bytes[3];
}

// The size that the header chunk claims, checked against PNG_MAX_SIDE and
// `check` before libpng reads a chunk; a start that is no header chunk is
// left to libpng to refuse.
bool takes_claimed_size(png_session *s, const png_size_check &check, std::string *error)
{
    if (std::memcmp(s->start + PNG_SIGNATURE_BYTES + 4, "IHDR", 4) != 0)
        return true;
    const uint32_t width = big_endian_32(s->start + PNG_SIGNATURE_BYTES + 8);
    const uint32_t height = big_endian_32(s->start + PNG_SIGNATURE_BYTES + 12);
    if (width > PNG_MAX_SIDE || height > PNG_MAX_SIDE) {
        *error = std::to_string(width) + " x " + std::to_string(height) +
                 " pixels is too large (at most " + std::to_string(PNG_MAX_SIDE) + " x " +
                 std::to_string(PNG_MAX_SIDE) + ")";
        return false;
    }
    return width == 0 || height == 0 || check.takes == nullptr ||
           check.takes(check.context, int32_t(width), int32_t(height), error);
}

// The colour of every palette index as libpng expands it (entries past the
// palette stay black, alphas past the transparency chunk 255).
void read_index_colours(png_session *s, uint8_t *colours)
{
    for (int i = 0; i < 256; ++i)
        colours[4 * i + 3] = 0xFF;
    png_colorp palette = nullptr;
    int entries = 0;
    if (png_get_PLTE(s->png, s->info, &palette, &entries) != 0)
        for (int i = 0; i < entries && i < 256; ++i) {
            colours[4 * i] = palette[i].red;
            colours[4 * i + 1] = palette[i].green;
            colours[4 * i + 2] = palette[i].blue;
        }
    png_bytep alpha = nullptr;
    int alphas = 0;
    if (png_get_tRNS(s->png, s->info, &alpha, &alphas, nullptr) != 0)
        for (int i = 0; i < alphas && i < 256; ++i)
            colours[4 * i + 3] = alpha[i];
}

// Reads the chunks in front of the pixels and asks libpng for 8- or 16-bit
// red, green, blue and alpha, with no conversion of the sample values (or,
// for a palette picture whose indexes are kept, for one byte per index).
bool read_header(png_session *s, png_reading reading, uint8_t *index_colours)
{
    if (setjmp(png_jmpbuf(s->png)))
        return false;
    png_set_read_fn(s->png, s, on_read);
    png_set_sig_bytes(s->png, PNG_SIGNATURE_BYTES);
    png_set_user_limits(s->png, PNG_MAX_SIDE, PNG_MAX_SIDE);
    png_set_chunk_cache_max(s->png, PNG_MOST_CHUNKS_KEPT);
    png_set_chunk_malloc_max(s->png, PNG_MOST_CHUNK_BYTES);
    png_read_info(s->png, s->info);

    s->width = png_get_image_width(s->png, s->info);
    s->height = png_get_image_height(s->png, s->info);
    int color_type = png_get_color_type(s->png, s->info);
    int bit_depth = png_get_bit_depth(s->png, s->info);
    s->interlaced = png_get_interlace_type(s->png, s->info) != PNG_INTERLACE_NONE;
    if (color_type == PNG_COLOR_TYPE_PALETTE && reading == PNG_KEEP_INDEXES) {
        read_index_colours(s, index_colours);
        png_set_packing(s->png);
        png_set_interlace_handling(s->png);
        png_read_update_info(s->png, s->info);
        s->indexes = true;
        s->bit_depth = 8;
        s->row_bytes = png_get_rowbytes(s->png, s->info);
        if (s->row_bytes != s->width) {
            set_message(s, "a PNG layout that cannot be read");
            return false;
        }
        return true;
    }
    bool transparency = png_get_valid(s->png, s->info, PNG_INFO_tRNS) != 0;
    if (color_type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(s->png);
    if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8)
        png_set_expand_gray_1_2_4_to_8(s->png);
    if (transparency)
        png_set_tRNS_to_alpha(s->png);
    if ((color_type & PNG_COLOR_MASK_COLOR) == 0)
        png_set_gray_to_rgb(s->png);
    if ((color_type & PNG_COLOR_MASK_ALPHA) == 0 && !transparency)
        png_set_add_alpha(s->png, 0xFFFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(s->png);
    png_read_update_info(s->png, s->info);

    s->bit_depth = png_get_bit_depth(s->png, s->info);
    s->row_bytes = png_get_rowbytes(s->png, s->info);
    if (png_get_channels(s->png, s->info) != 4 ||
        (s->bit_depth != 8 && s->bit_depth != 16) ||
        s->row_bytes != static_cast<size_t>(s->width) * 4 * (s->bit_depth / 8)) {
        set_message(s, "a PNG layout that cannot be read");
        return false;
    }
    return true;
}

bool read_rows(png_session *s, png_bytep *rows)
{
    if (setjmp(png_jmpbuf(s->png)))
        return false;
    png_read_image(s->png, rows);
    png_read_end(s->png, s->info);
    return true;
}

// The text chunks libpng has met, before and after the pixels.
std::vector<png_text_chunk> text_chunks(png_session *s)
{
    std::vector<png_text_chunk> texts;
    png_textp chunks = nullptr;
    const int count = png_get_text(s->png, s->info, &chunks, nullptr);
    for (int i = 0; i < count; ++i)
        texts.push_back({chunks[i].key,
                         std::string(chunks[i].text, chunks[i].compression >= PNG_ITXT_COMPRESSION_NONE
                                                         ? chunks[i].itxt_length
                                                         : chunks[i].text_length),
                         chunks[i].compression >= PNG_ITXT_COMPRESSION_NONE});
    return texts;
}

// 16-bit samples to 8 bits, in place, where each is an 8-bit value v stored
// as v * 257 (both bytes equal).
bool narrow_samples(uint8_t *pixels, size_t samples)
{
    for (size_t i = 0; i < samples; ++i) {
        if (pixels[2 * i] != pixels[2 * i + 1])
            return false;
        pixels[i] = pixels[2 * i];
    }
    return true;
}

// Indexed rows compress best unfiltered (a filter's differences of palette
// indexes mean nothing), with zlib's default level and strategy: measured
// on MAG pictures, every faster level gives a file 10 to 60 % larger.  Larger
// IDAT chunks than libpng's 8 KB mean fewer chunk headers and writes.
void choose_indexed_compression(png_structp png)
{
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, Z_DEFAULT_COMPRESSION);
    png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
    png_set_compression_buffer_size(png, INDEXED_IDAT_BYTES);
}

// The chunks in front of the pixels: header, palette, transparency, aspect,
// texts.
void write_front(png_session *s, const png_layout &layout,
                 const std::vector<png_text_chunk> &texts)
{
    png_init_io(s->png, s->stream);
    if (layout.color_type == PNG_COLOR_TYPE_PALETTE)
        choose_indexed_compression(s->png);
    png_set_IHDR(s->png, s->info, static_cast<png_uint_32>(layout.width),
                 static_cast<png_uint_32>(layout.height), layout.bit_depth,
                 layout.color_type,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (layout.palette != nullptr) {
        png_color entries[256];
        for (int i = 0; i < layout.palette_entries; ++i) {
            entries[i].red = layout.palette[3 * i];
            entries[i].green = layout.palette[3 * i + 1];
            entries[i].blue = layout.palette[3 * i + 2];
        }
        png_set_PLTE(s->png, s->info, entries, layout.palette_entries);
    }
    if (layout.alpha != nullptr)
        png_set_tRNS(s->png, s->info, layout.alpha, layout.alpha_entries,
                     nullptr);
    if (layout.pixels_across > 0 && layout.pixels_down > 0)
        png_set_pHYs(s->png, s->info, layout.pixels_across, layout.pixels_down,
                     PNG_RESOLUTION_UNKNOWN);
    if (!texts.empty()) {
        std::vector<png_text> chunks(texts.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            chunks[i].compression = texts[i].international ? PNG_ITXT_COMPRESSION_NONE
                                                           : PNG_TEXT_COMPRESSION_NONE;
            chunks[i].key = const_cast<char *>(texts[i].keyword.c_str());
            chunks[i].text = const_cast<char *>(texts[i].text.c_str());
            chunks[i].text_length = texts[i].text.size();
        }
        png_set_text(s->png, s->info, chunks.data(), static_cast<int>(chunks.size()));
    }
    png_write_info(s->png, s->info);
}

// The rows of write_png_rows, each asked for into `row` just before it is
// written (an interlaced picture's rows once for every pass).
bool write_called_rows(png_session *s, const png_layout &layout,
                       const std::vector<png_text_chunk> &texts, png_row_callback callback,
                       void *context, uint8_t *row, std::string *callback_error)
{
    if (setjmp(png_jmpbuf(s->png)))
        return false;
    write_front(s, layout, texts);
    int passes = png_set_interlace_handling(s->png);
    for (int pass = 0; pass < passes; ++pass)
        for (int32_t y = 0; y < layout.height; ++y) {
            if (!callback(context, y, row, callback_error))
                return false;
            png_write_row(s->png, row);
        }
    png_write_end(s->png, s->info);
    return true;
}

// Bytes of one packed row of the layout.
size_t layout_row_bytes(const png_layout &layout)
{
    const int channels = layout.color_type == PNG_COLOR_TYPE_RGB_ALPHA    ? 4
                         : layout.color_type == PNG_COLOR_TYPE_RGB        ? 3
                         : layout.color_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                          : 1;
    return packed_row_bytes(layout.width * channels, layout.bit_depth);
}

// Rows held in memory, `distance` bytes apart, handed to the writer one by
// one (`row_bytes` each).
struct held_rows {
    const uint8_t *rows;
    size_t distance;
    size_t row_bytes;
};

bool copy_held_row(void *context, int32_t y, uint8_t *row, std::string *)
{
    const held_rows *held = static_cast<const held_rows *>(context);
    std::memcpy(row, held->rows + static_cast<size_t>(y) * held->distance, held->row_bytes);
    return true;
}

const char NOT_EIGHT_BITS[] = "16-bit samples that 8 bits cannot hold exactly";

// The message of a reading that failed.
std::string reading_error(const png_session &s)
{
    return s.message[0] != '\0' ? s.message : "cannot be read as a PNG";
}

// Checks the start of the PNG file on `in` (its signature, the size its
// header claims), creates libpng's structures on `s` and reads the chunks in
// front of the pixels.  False with the message in `error`, and nothing left
// to release, when the picture cannot be read.
bool open_reading(FILE *in, const png_size_check &check, png_reading reading, png_session *s,
                  uint8_t *index_colours, std::string *error)
{
    const size_t got = std::fread(s->start, 1, PNG_START_BYTES, in);
    if (got < PNG_SIGNATURE_BYTES || png_sig_cmp(s->start, 0, PNG_SIGNATURE_BYTES) != 0) {
        *error = "not a PNG file";
        return false;
    }
    if (got < PNG_START_BYTES) {
        *error = "the file ends inside the PNG data";
        return false;
    }
    if (!takes_claimed_size(s, check, error))
        return false;
    s->start_at = PNG_SIGNATURE_BYTES;
    s->stream = in;
    s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, s, on_error, on_warning);
    if (s->png != nullptr)
        s->info = png_create_info_struct(s->png);
    if (s->info == nullptr) {
        png_destroy_read_struct(&s->png, nullptr, nullptr);
        *error = "not enough memory";
        return false;
    }
    if (!read_header(s, reading, index_colours)) {
        png_destroy_read_struct(&s->png, &s->info, nullptr);
        *error = reading_error(*s);
        return false;
    }
    return true;
}

// All the rows into a new `buffer`, and the chunks after them.
bool read_whole(png_session *s, std::unique_ptr<uint8_t[]> *buffer)
{
    std::unique_ptr<png_bytep[]> rows(new (std::nothrow) png_bytep[s->height]);
    buffer->reset(new (std::nothrow) uint8_t[s->row_bytes * s->height]);
    if (rows == nullptr || *buffer == nullptr) {
        set_message(s, "not enough memory");
        return false;
    }
    for (png_uint_32 y = 0; y < s->height; ++y)
        rows[y] = buffer->get() + y * s->row_bytes;
    return read_rows(s, rows.get());
}

// Row y, as libpng delivered it into `row`, narrowed to 8 bits a sample and
// handed to the sink.
bool hand_row(png_session *s, png_uint_32 y, uint8_t *row, const png_row_sink &sink,
              std::string *sink_error)
{
    if (s->bit_depth == 16 && !narrow_samples(row, static_cast<size_t>(s->width) * 4)) {
        set_message(s, NOT_EIGHT_BITS);
        return false;
    }
    return sink.row(sink.context, static_cast<int32_t>(y), row, sink_error);
}

// The rows of a picture that is not interlaced, each read into `row` and
// handed on before the next is read, and the chunks after them.
bool read_row_by_row(png_session *s, uint8_t *row, const png_row_sink &sink,
                     std::string *sink_error)
{
    if (setjmp(png_jmpbuf(s->png)))
        return false;
    for (png_uint_32 y = 0; y < s->height; ++y) {
        png_read_row(s->png, row, nullptr);
        if (!hand_row(s, y, row, sink, sink_error))
            return false;
    }
    png_read_end(s->png, s->info);
    return true;
}

// `read` on the named file, opened through the host layer and closed after
// ("-": standard input, left open).
template <typename Read>
bool read_named(const char *name, std::string *error, Read read)
{
    if (std::strcmp(name, "-") == 0)
        return read(standard_input());
    FILE *in = host_open(name, "rb");
    if (in == nullptr) {
        *error = with_errno("cannot open it");
        return false;
    }
    bool ok = read(in);
    std::fclose(in);
    return ok;
}

} // namespace

bool read_png(FILE *in, const png_size_check &check, rgba_picture *picture, std::string *error,
              png_reading reading)
{
    png_session s;
    if (!open_reading(in, check, reading, &s, picture->index_colours, error))
        return false;
    std::unique_ptr<uint8_t[]> buffer;
    bool ok = read_whole(&s, &buffer);
    if (ok)
        picture->texts = text_chunks(&s);
    png_destroy_read_struct(&s.png, &s.info, nullptr);

    size_t samples = static_cast<size_t>(s.width) * s.height * 4;
    if (ok && s.bit_depth == 16 && !narrow_samples(buffer.get(), samples)) {
        set_message(&s, NOT_EIGHT_BITS);
        ok = false;
    }
    if (!ok) {
        *error = reading_error(s);
        return false;
    }
    picture->width = static_cast<int32_t>(s.width);
    picture->height = static_cast<int32_t>(s.height);
    (s.indexes ? picture->indexes : picture->pixels) = std::move(buffer);
    return true;
}

bool read_png_rows(FILE *in, const png_size_check &check, const png_row_sink &sink,
                   std::string *error, png_reading reading)
{
    png_session s;
    rgba_picture facts;
    if (!open_reading(in, check, reading, &s, facts.index_colours, error))
        return false;
    facts.width = static_cast<int32_t>(s.width);
    facts.height = static_cast<int32_t>(s.height);
    std::string sink_error;
    bool ok = sink.begin == nullptr || sink.begin(sink.context, facts, &sink_error);
    if (ok && s.interlaced) {
        // Every pass of an interlaced picture fills in every row again: it
        // is read whole, then handed on row by row.
        std::unique_ptr<uint8_t[]> buffer;
        ok = read_whole(&s, &buffer);
        for (png_uint_32 y = 0; ok && y < s.height; ++y)
            ok = hand_row(&s, y, buffer.get() + y * s.row_bytes, sink, &sink_error);
    } else if (ok) {
        std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[s.row_bytes]);
        if (row == nullptr) {
            set_message(&s, "not enough memory");
            ok = false;
        } else {
            ok = read_row_by_row(&s, row.get(), sink, &sink_error);
        }
    }
    png_destroy_read_struct(&s.png, &s.info, nullptr);
    if (!ok)
        *error = !sink_error.empty() ? sink_error : reading_error(s);
    return ok;
}

bool read_png_file(const char *name, const png_size_check &check, rgba_picture *picture,
                   std::string *error, png_reading reading)
{
    return read_named(name, error,
                      [&](FILE *in) { return read_png(in, check, picture, error, reading); });
}

bool read_png_rows_file(const char *name, const png_size_check &check, const png_row_sink &sink,
                        std::string *error, png_reading reading)
{
    return read_named(name, error,
                      [&](FILE *in) { return read_png_rows(in, check, sink, error, reading); });
}

bool write_png(FILE *out, const png_layout &layout, const uint8_t *rows,
               size_t row_bytes, std::string *error)
{
    held_rows held = {rows, row_bytes, layout_row_bytes(layout)};
    return write_png_rows(out, layout, {}, copy_held_row, &held, error);
}

bool write_png_rows(FILE *out, const png_layout &layout,
                    const std::vector<png_text_chunk> &texts,
                    png_row_callback callback, void *context, std::string *error)
{
    const size_t row_bytes = layout_row_bytes(layout);
    std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[row_bytes > 0 ? row_bytes : 1]);
    if (!row) {
        *error = "not enough memory";
        return false;
    }
    png_session s;
    s.stream = out;
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, on_error,
                                    on_warning);
    if (s.png != nullptr)
        s.info = png_create_info_struct(s.png);
    std::string callback_error;
    bool ok = s.info != nullptr &&
              write_called_rows(&s, layout, texts, callback, context, row.get(), &callback_error);
    if (s.info == nullptr)
        set_message(&s, "not enough memory");
    png_destroy_write_struct(&s.png, &s.info);
    if (ok && (std::fflush(out) != 0 || std::ferror(out) != 0)) {
        set_message(&s, std::strerror(errno));
        ok = false;
    }
    if (!ok)
        *error = !callback_error.empty() ? callback_error
                                         : std::string("cannot write the PNG (") + s.message + ")";
    return ok;
}

png_layout palette_layout(int32_t width, int32_t height, int bit_depth,
                          const uint8_t *palette, int entries)
{
    png_layout layout;
    layout.width = width;
    layout.height = height;
    layout.color_type = PNG_COLOR_TYPE_PALETTE;
    layout.bit_depth = bit_depth;
    layout.palette = palette;
    layout.palette_entries = entries;
    return layout;
}

bool write_png_file(const char *program, const std::string &name,
                    bool replace, const png_layout &layout,
                    const uint8_t *rows, size_t row_bytes)
{
    std::string error;
    pending_output output;
    bool ok = open_output(name, replace, &output, &error);
    if (ok && !write_png(output.stream, layout, rows, row_bytes, &error)) {
        discard_output(&output);
        ok = false;
    }
    if (ok)
        ok = commit_output(&output, replace, &error);
    if (!ok)
        tool_error(program, "%s: %s", name.c_str(), error.c_str());
    return ok;
}

size_t packed_row_bytes(int32_t width, int bits)
{
    return (static_cast<size_t>(width) * static_cast<size_t>(bits) + 7) / 8;
}

int index_bit_depth(int entries)
{
    if (entries <= 2)
        return 1;
    if (entries <= 4)
        return 2;
    if (entries <= 16)
        return 4;
    return 8;
}

void pack_samples(const uint8_t *samples, int32_t count, int bits, uint8_t *row)
{
    if (bits == 8) {
        std::memcpy(row, samples, static_cast<size_t>(count));
        return;
    }
    // Whole bytes first, a sample's bits at the high end, then the samples
    // of a last, partly filled byte.
    const int per_byte = 8 / bits;
    const int32_t whole = count / per_byte;
    for (int32_t i = 0; i < whole; ++i, samples += per_byte) {
        unsigned byte = 0;
        for (int k = 0; k < per_byte; ++k)
            byte = byte << bits | samples[k];
        row[i] = static_cast<uint8_t>(byte);
    }
    const int rest = static_cast<int>(count - whole * per_byte);
    if (rest > 0) {
        unsigned byte = 0;
        for (int k = 0; k < rest; ++k)
            byte = byte << bits | samples[k];
        row[whole] = static_cast<uint8_t>(byte << (bits * (per_byte - rest)));
    }
}
