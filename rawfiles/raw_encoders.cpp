// SPDX-License-Identifier: MIT
// raw_to_mag16 and raw_to_mag256: the codec's encoder over a raw image file,
// with the pixel data and flag B collected in two work files and appended to
// the MAG stream at the end.
//
// The raw image file is read once, line by line; a pixel's index is the
// first palette entry equal to it in all three bytes, 0 when none is or when
// the file ends inside the pixel (the colour table of colour_lookup.h).
//
// Work files: two files named mag<n>.$$$ by one generator (the flag B work
// file first, then the pixel work file), created exclusively; when another
// thread or process takes a name between the generator's existence test and
// the creation, the next name is drawn.  They lie in the process's work
// directory when it has one (host_writer_directory: a run of the programs
// keeps every work file in its private directory), else in the current
// directory.  The private directory holds nothing but the run's own work
// files: there the names go untested and the exclusive creation alone
// decides, the next name drawn when one is taken.  Encodings under way at
// once on several threads each claim a pair of numbers to start their names
// at (the first free pair: mag0.$$$ and mag1.$$$ for an encoding alone),
// so that they do not all try the same names first.
//
// The MAG stream gets the identification texts and a header with zero sizes,
// the palette, flag A (straight behind the palette), then the two work files
// appended, and last the header again at the start of the file with the
// final sizes.
//
// Failures: beyond the writer's limits (mag_writer_can_take_depth) the
// result is RES_NO_MEMORY before any work file exists.  A failed write to a
// work file or to the MAG stream (the final header included), a work file
// that cannot be reopened or read back, and a MAG stream that cannot be
// repositioned give RES_WRITE_ERROR.  After any failure the work files are
// closed and deleted.
#include <atomic>
#include <cerrno>
#include <memory>
#include <new>
#include <string>

#include "colour_loops.h"
#include "host.h"
#include "magimage_internal.h"

namespace {

const char WORK_FILE_BASE[] = "mag";
const int32_t MAX_NAME_ATTEMPTS = 65536;   // the longest cycle of names

// A work file: its name from the generator, the name the host is given
// (in the work directory, when there is one), its stream while open (in a
// buffer lent by the host, so that it is written and read back in whole
// blocks), and whether it exists on disk; deleted when it goes out of scope.
struct work_file {
    char name[NAME_BUFFER_SIZE] = "";
    std::string path;
    host_stream_buffer buffer;
    stream_handle stream;
    bool created = false;

    work_file() = default;
    work_file(const work_file &) = delete;
    work_file &operator=(const work_file &) = delete;
    ~work_file()
    {
        stream.reset();
        if (created)
            host_remove(path.c_str());
    }
};

// The pairs of work file numbers claimed by the encodings under way, one bit
// a pair (pair k starts at number 2k).
std::atomic<uint64_t> claimed_pairs{0};
const int NAME_PAIRS = 64;

// The first pair of numbers that no encoding under way has claimed, claimed
// for as long as it lives; pair 0 again when all are claimed.
struct claimed_pair {
    int pair = -1;

    claimed_pair()
    {
        uint64_t claimed = claimed_pairs.load();
        for (;;) {
            int k = 0;
            while (k < NAME_PAIRS && (claimed >> k & 1) != 0)
                ++k;
            if (k == NAME_PAIRS)
                return;
            if (claimed_pairs.compare_exchange_weak(claimed, claimed | uint64_t{1} << k)) {
                pair = k;
                return;
            }
        }
    }
    claimed_pair(const claimed_pair &) = delete;
    claimed_pair &operator=(const claimed_pair &) = delete;
    ~claimed_pair()
    {
        if (pair >= 0)
            claimed_pairs.fetch_and(~(uint64_t{1} << pair));
    }
    uint16_t first_number() const { return static_cast<uint16_t>(pair > 0 ? 2 * pair : 0); }
};

// Creates a work file under the next free name of `names`, exclusively.
result_code create_work_file(temp_name_generator *names, work_file *file)
{
    for (int32_t attempt = 0; attempt < MAX_NAME_ATTEMPTS; ++attempt) {
        const char *name = names->directory != nullptr ? draw_temp_name(names, file->name)
                                                       : make_temp_name(names, file->name);
        if (name == nullptr)
            return RES_WRITE_ERROR;
        file->path = names->directory != nullptr
                         ? name_in_directory(names->directory, file->name)
                         : std::string(file->name);
        errno = 0;
        file->stream.reset(host_open_buffered(file->path.c_str(), "wbx", &file->buffer));
        if (file->stream) {
            file->created = true;
            return RES_SUCCESS;
        }
        if (errno != EEXIST)
            return RES_WRITE_ERROR;
        // taken (since the existence test): draw the next name
    }
    return RES_WRITE_ERROR;
}

// Closes a work file's stream; RES_WRITE_ERROR when anything written to it
// failed.
result_code close_work_file(work_file *file)
{
    const bool failed = std::ferror(file->stream.get()) != 0;
    const bool close_failed = host_close(file->stream) != 0;
    return failed || close_failed ? RES_WRITE_ERROR : RES_SUCCESS;
}

// Appends the (closed) work file to the MAG stream and closes it again.
result_code append_work_file(work_file *file, FILE *mag)
{
    file->stream.reset(host_open_buffered(file->path.c_str(), "rb", &file->buffer));
    if (!file->stream)
        return RES_WRITE_ERROR;
    copy_stream(file->stream.get(), mag);
    const bool read_failed = std::ferror(file->stream.get()) != 0;
    file->stream.reset();
    return read_failed || std::ferror(mag) ? RES_WRITE_ERROR : RES_SUCCESS;
}

void delete_work_file(work_file *file)
{
    file->stream.reset();
    if (file->created) {
        host_remove(file->path.c_str());
        file->created = false;
    }
}

// Flushes the MAG stream, so that a failed write shows before the stream is
// repositioned or handed back.
result_code flush_mag(FILE *mag)
{
    return std::fflush(mag) != 0 || std::ferror(mag) ? RES_WRITE_ERROR : RES_SUCCESS;
}

// Where the scan takes a picture's lines from: the raw image file, read line
// by line, or the indexes that the palette collection kept in memory (with
// the number of pixel bytes the file held, so that a file cut short ends
// where it would when read).
struct line_source {
    FILE *raw = nullptr;
    colour_table colours = {};            // of the palette (from the file)
    std::unique_ptr<uint8_t[]> pixels;    // a raw line (from the file)
    std::unique_ptr<uint8_t[]> indexes;   // its indexes (from the file)
    const uint8_t *kept = nullptr;        // W x H indexes in memory, or null
    int64_t pixel_bytes = 0;              // of the file, with `kept`
};

// The indexes of line y into `*line`; true when the raw image file ended in
// it (fewer than W x H pixels): the line is coded all the same, with index
// 0 for the pixels it lacks.
bool next_line(line_source *source, const mag_encoder &encoder, int32_t y,
               const uint8_t **line)
{
    const size_t width = size_t(encoder.width);
    const int64_t line_bytes = 3 * int64_t(width);
    if (source->kept != nullptr) {
        *line = source->kept + y * width;
        return source->pixel_bytes - y * line_bytes < line_bytes;
    }
    const size_t got = std::fread(source->pixels.get(), 1, size_t(line_bytes), source->raw) / 3;
    look_up_pixels(source->colours, source->pixels.get(), got, source->indexes.get(),
                   [](const colour_table &table, const uint8_t *pixel) {
                       const int index = find_colour(table, colour_key_at(pixel));
                       return index < 0 ? 0 : index;
                   });
    for (size_t x = got; x < width; ++x)
        source->indexes[x] = 0;
    *line = source->indexes.get();
    return std::feof(source->raw) || std::ferror(source->raw);
}

// Codes the lines one by one, the new units going to the pixel work file.
// RES_READ_ERROR when the file holds fewer than W x H pixels.
result_code scan_picture(line_source *source, mag_encoder *encoder, FILE *pixels)
{
    mag_sink pixel_sink = sink_to_stream(pixels);
    for (int32_t y = 0; y < encoder->height; ++y) {
        const uint8_t *line = nullptr;
        const bool ended = next_line(source, *encoder, y, &line);
        mag_encode_line(encoder, line, &pixel_sink);
        if (ended)
            return RES_READ_ERROR;   // fewer than W x H pixels
    }
    return RES_SUCCESS;
}

// Flag A behind the palette, flag B into its work file, then both work files
// appended, and the header again with the final sizes.
result_code write_areas(mag_encoder *encoder, FILE *mag, work_file *flag_b, work_file *pixels)
{
    mag_sink flag_a_sink = sink_to_stream(mag);
    mag_sink flag_b_sink = sink_to_stream(flag_b->stream.get());
    mag_encode_flags(encoder, &flag_a_sink, &flag_b_sink);
    if (std::ferror(mag))
        return RES_WRITE_ERROR;
    result_code result;
    if ((result = close_work_file(pixels)) != RES_SUCCESS ||
        (result = close_work_file(flag_b)) != RES_SUCCESS ||
        (result = append_work_file(flag_b, mag)) != RES_SUCCESS ||
        (result = append_work_file(pixels, mag)) != RES_SUCCESS)
        return result;
    delete_work_file(flag_b);
    delete_work_file(pixels);
    if ((result = flush_mag(mag)) != RES_SUCCESS)
        return result;
    if (std::fseek(mag, 0, SEEK_SET) != 0)
        return RES_WRITE_ERROR;
    const int16_t entries = static_cast<int16_t>(mag_stored_entries(encoder->colours));
    if ((result = write_mag_header(mag, static_cast<int16_t>(encoder->width),
                                   static_cast<int16_t>(encoder->height), entries,
                                   static_cast<int32_t>(encoder->flag_a_size),
                                   static_cast<int32_t>(encoder->flag_b_size),
                                   static_cast<int32_t>(encoder->pixel_data_size))) != RES_SUCCESS)
        return result;
    return flush_mag(mag);
}

// The one encoder behind the entry points: whatever the result, no work
// file is left open or on disk when it returns.
result_code encode_lines(line_source *source, FILE *mag, int16_t w, int16_t h,
                         const uint8_t *palette, int colours)
{
    mag_encoder encoder;
    result_code result;
    if (w > 0 && h > 0 && !mag_writer_can_take_depth(w, h, colours))
        return RES_NO_MEMORY;   // the original writer's blocks
    if ((result = mag_encode_begin(&encoder, w, h, colours)) != RES_SUCCESS)
        return result;
    if (source->kept == nullptr) {
        source->pixels.reset(new (std::nothrow) uint8_t[3 * size_t(w) + COLOUR_LOOKUP_SLACK]());
        source->indexes.reset(new (std::nothrow) uint8_t[size_t(w)]);
        if (!source->pixels || !source->indexes)
            return RES_NO_MEMORY;
        add_palette(source->colours, palette, mag_stored_entries(encoder.colours));
    }

    temp_name_generator names;
    init_temp_name(&names, WORK_FILE_BASE);
    const claimed_pair pair;
    names.counter = pair.first_number();
    std::string directory;
    if (host_writer_directory(&directory))
        names.directory = directory.c_str();
    work_file flag_b, pixels;
    if ((result = create_work_file(&names, &flag_b)) != RES_SUCCESS ||
        (result = create_work_file(&names, &pixels)) != RES_SUCCESS)
        return result;

    const int16_t entries = static_cast<int16_t>(mag_stored_entries(encoder.colours));
    if ((result = scan_picture(source, &encoder, pixels.stream.get())) != RES_SUCCESS ||
        (result = write_mag_header(mag, w, h, entries, 0, 0, 0)) != RES_SUCCESS ||
        (result = write_mag_palette(mag, entries, palette)) != RES_SUCCESS)
        return result;
    return write_areas(&encoder, mag, &flag_b, &pixels);
}

// The encoder over a raw image file from its header on.
result_code encode_raw(FILE *raw, FILE *mag, int16_t *width, int16_t *height,
                       const uint8_t *palette, int colours)
{
    int16_t w = 0, h = 0;
    const result_code result = read_raw_header(raw, &w, &h);
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
    if (result != RES_SUCCESS)
        return result;
    if (palette == nullptr)
        return RES_DATA_ERROR;
    line_source source;
    source.raw = raw;
    return encode_lines(&source, mag, w, h, palette, colours);
}

}  // namespace

result_code raw_to_mag16(FILE *raw, FILE *mag, int16_t *width, int16_t *height,
                         const uint8_t *palette)
{
    return encode_raw(raw, mag, width, height, palette, 16);
}

result_code raw_to_mag256(FILE *raw, FILE *mag, int16_t *width, int16_t *height,
                          const uint8_t *palette)
{
    return encode_raw(raw, mag, width, height, palette, 256);
}

result_code encode_kept_indexes(const uint8_t *indexes, int64_t pixel_bytes, FILE *mag,
                                int16_t width, int16_t height, const uint8_t *palette,
                                int colours)
{
    line_source source;
    source.kept = indexes;
    source.pixel_bytes = pixel_bytes;
    return encode_lines(&source, mag, width, height, palette, colours);
}
