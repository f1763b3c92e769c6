// SPDX-License-Identifier: MIT
// PNG reading and writing on libpng: the POSIX half of png_files.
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

#include "png_files_parts.h"

namespace {

static_assert(PNG_COLOURS_GREY == PNG_COLOR_TYPE_GRAY && PNG_COLOURS_RGB == PNG_COLOR_TYPE_RGB &&
                  PNG_COLOURS_PALETTE == PNG_COLOR_TYPE_PALETTE &&
                  PNG_COLOURS_GREY_ALPHA == PNG_COLOR_TYPE_GRAY_ALPHA &&
                  PNG_COLOURS_RGB_ALPHA == PNG_COLOR_TYPE_RGB_ALPHA,
              "the colour types are PNG's own");

// The size of the IDAT chunks of an indexed picture.
const size_t INDEXED_IDAT_BYTES = 64 * 1024;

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
    if (!read_png_start(in, check, s->start, error))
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
        set_message(s, PNG_NOT_EIGHT_BITS);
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
        set_message(&s, PNG_NOT_EIGHT_BITS);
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

