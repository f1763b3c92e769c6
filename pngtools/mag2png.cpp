// SPDX-License-Identifier: MIT
// mag2png: MAG pictures to indexed PNG pictures with the picture's palette
// and exactly the pixels that the library decodes (MSX pictures of YJK or
// SCREEN 6 pixels to RGB PNG pictures of their colours), as stored or as
// their machine showed them.  The lines go from the
// decoder to the PNG writer one by one; the MAG facts travel in text chunks
// (mag_text_chunks.h).
#include <cstring>
#include <memory>
#include <new>

#include "host.h"
#include "mag_codec.h"
#include "mag_pixels.h"
#include "mag_input.h"
#include "mag_text_chunks.h"
#include "picture_codecs.h"
#include "picture_messages.h"
#include "pixel_limit.h"
#include "png_files.h"
#include "shrink_rows.h"
#include "tool_files.h"

namespace {

const char PROGRAM[] = "mag2png";

const char SUMMARY[] =
    "Usage: mag2png [OPTION]... PICTURE.mag...\n"
    "Writes every MAG picture as an indexed PNG picture with the picture's\n"
    "palette and exactly its pixels (MSX pictures of YJK or SCREEN 6 pixels\n"
    "as RGB PNG pictures of their colours).  A PICTURE of - is read from\n"
    "standard input (with -o naming the output).\n";

const char DETAILS[] =
    "Exit status: 0 when every picture was written, 1 when one failed,\n"
    "2 for a wrong command line.\n";

struct options {
    bool double_lines = false;
    bool salvage = false;
    long max_pixels = DEFAULT_MAX_PIXELS;
    long thumbnail = 0;       // the side of the square to fit; 0: none
    bool shown = false;       // --aspect shown
};

// --aspect=stored or --aspect=shown.
bool take_aspect(const char *program, const tool_option &option, const char *value)
{
    if (std::strcmp(value, "stored") != 0 && std::strcmp(value, "shown") != 0) {
        tool_error(program, "--aspect wants stored or shown, not \"%s\"", value);
        return false;
    }
    *static_cast<bool *>(option.target) = std::strcmp(value, "shown") == 0;
    return true;
}

// The decoding of one picture as the PNG writer asks for its rows.
struct picture_rows {
    mag_decoder decoder;
    bool colours = false;     // rows of red, green, blue rather than indexes
    int32_t pixels = 0;       // pixels of a line as decoded (mag_rgb_width)
    int columns = 1;          // 2: every pixel written twice across
    int repeat = 1;           // 2: every line written twice
    std::unique_ptr<uint8_t[]> indexes;   // the line decoded
    std::unique_ptr<uint8_t[]> samples;   // its colours
    std::unique_ptr<uint8_t[]> line;      // the line as written
    int32_t lines_taken = 0;  // lines as written (each doubled line twice)
    int bit_depth = 8;
    row_shrinker shrinker;    // a thumbnail's
};

// `count` samples of `bytes` bytes each from `from` into `to`, each
// `times` times.
void repeat_samples(const uint8_t *from, int32_t count, int bytes, int times, uint8_t *to)
{
    for (int32_t x = 0; x < count; ++x)
        for (int t = 0; t < times; ++t, to += bytes)
            std::memcpy(to, from + size_t(x) * size_t(bytes), size_t(bytes));
}

// The next line as written: a line decoded, or the last one again.
const uint8_t *take_line(void *context)
{
    picture_rows *rows = static_cast<picture_rows *>(context);
    if (rows->lines_taken++ % rows->repeat == 0) {
        const mag_facts &facts = *rows->decoder.facts;
        mag_decode_line(&rows->decoder, rows->indexes.get());
        if (facts.colours == 8)   // values 8 to 15 show entries 0 to 7
            for (int32_t x = 0; x < rows->decoder.width; ++x)
                rows->indexes[x] &= 7;
        const uint8_t *samples = rows->indexes.get();
        if (rows->colours) {
            mag_rgb_row(facts, rows->indexes.get(), rows->samples.get());
            samples = rows->samples.get();
        }
        repeat_samples(samples, rows->pixels, rows->colours ? 3 : 1, rows->columns,
                       rows->line.get());
    }
    return rows->line.get();
}

bool next_row(void *context, int32_t, uint8_t *row, std::string *)
{
    picture_rows *rows = static_cast<picture_rows *>(context);
    const uint8_t *line = take_line(rows);
    const int32_t width = rows->pixels * rows->columns;
    if (rows->colours)
        std::memcpy(row, line, 3 * size_t(width));
    else
        pack_samples(line, width, rows->bit_depth, row);
    return true;
}

bool next_shrunk_row(void *context, int32_t, uint8_t *row, std::string *)
{
    shrink_next_row(&static_cast<picture_rows *>(context)->shrinker, row);
    return true;
}

// What is written of a picture of `facts`: its layout, the text chunks and
// where the rows come from.
struct written_picture {
    png_layout layout;
    std::vector<png_text_chunk> texts;
    png_row_callback row = next_row;
};

// How often each pixel is written across and each line down: as the machine
// showed them (--aspect shown, a thumbnail), or as stored, with the lines of
// a 200-line picture twice under --double-lines.
void choose_repeats(const mag_facts &facts, const options &opts, const mag_shown_scale &shown,
                    picture_rows *rows)
{
    if (opts.shown || opts.thumbnail > 0) {
        rows->columns = shown.columns;
        rows->repeat = shown.rows;
        return;
    }
    rows->columns = 1;
    rows->repeat = opts.double_lines && (facts.screen_mode & MAG_MODE_200_LINES) != 0 ? 2 : 1;
}

// The pHYs chunk of pixels that are shown `shown` but written `columns` x
// `repeat` times: none where they come out square.
void set_aspect(const mag_shown_scale &shown, const picture_rows &rows, png_layout *layout)
{
    uint32_t across = uint32_t(shown.rows * rows.columns);
    uint32_t down = uint32_t(shown.columns * rows.repeat);
    if (across == down)
        return;
    if (across % 2 == 0 && down % 2 == 0) {
        across /= 2;
        down /= 2;
    }
    layout->pixels_across = across;
    layout->pixels_down = down;
}

// The picture as written (indexed with its palette, or in colours for the
// MSX kinds), with its text chunks (the header's facts only while the pixels
// are those stored); or (a thumbnail smaller than the picture) its colours
// shrunk to fit, without them.
bool plan_picture(const mag_facts &facts, const options &opts, picture_rows *rows,
                  written_picture *out)
{
    const mag_shown_scale shown =
        mag_shown_scale_of(facts.machine_code, facts.machine_flags, facts.screen_mode);
    choose_repeats(facts, opts, shown, rows);
    rows->pixels = mag_rgb_width(facts);
    const int32_t width = rows->columns * rows->pixels;
    const int32_t height = rows->repeat * facts.height;
    int32_t fit_width = width, fit_height = height;
    if (opts.thumbnail > 0)
        fit_within(width, height, static_cast<int32_t>(opts.thumbnail), &fit_width, &fit_height);
    const bool shrunk = fit_width != width || fit_height != height;
    rows->colours = shrunk || mag_pixel_kind_of(facts.machine_code, facts.machine_flags) != MAG_KIND_PALETTE;
    rows->samples.reset(new (std::nothrow) uint8_t[3 * size_t(rows->pixels)]);
    rows->line.reset(new (std::nothrow) uint8_t[3 * size_t(width)]);
    if (!rows->samples || !rows->line)
        return false;
    if (shrunk) {
        out->layout.width = fit_width;
        out->layout.height = fit_height;
        out->layout.color_type = PNG_COLOURS_RGB;
        out->row = next_shrunk_row;
        return shrink_begin(&rows->shrinker, width, height, fit_width, fit_height, take_line,
                            rows);
    }
    if (rows->colours) {
        out->layout.width = width;
        out->layout.height = height;
        out->layout.color_type = PNG_COLOURS_RGB;
    } else {
        const int entries = facts.colours == 8 ? 8 : mag_stored_entries(facts.colours);
        rows->bit_depth = index_bit_depth(entries);
        out->layout = palette_layout(width, height, rows->bit_depth, facts.palette, entries);
    }
    set_aspect(shown, *rows, &out->layout);
    out->texts = mag_text_chunks(facts);
    if (rows->columns != 1 || (opts.shown && rows->repeat != 1))
        drop_header_chunk(&out->texts);
    return true;
}

// The PNG of the picture whose facts have been read from `source`, written
// into `output_name` unless the picture turns out damaged (without
// --salvage or --thumbnail).
bool write_picture(mag_source *source, const mag_facts &facts, const char *input,
                   const std::string &output_name, const options &opts, bool force)
{
    picture_rows rows;
    written_picture planned;
    const result_code begun = mag_decode_begin(&rows.decoder, source, &facts, 0);
    rows.indexes.reset(new (std::nothrow) uint8_t[facts.width > 0 ? facts.width : 1]);
    if (begun != RES_SUCCESS || !rows.indexes || !plan_picture(facts, opts, &rows, &planned)) {
        tool_error(PROGRAM, "%s: %s", input,
                   decode_failure(begun != RES_SUCCESS ? begun : result_code{RES_NO_MEMORY}).c_str());
        return false;
    }

    std::string error;
    pending_output output;
    if (!open_output(output_name, force, &output, &error) ||
        !write_png_rows(output.stream, planned.layout, planned.texts, planned.row, &rows,
                        &error)) {
        discard_output(&output);
        tool_error(PROGRAM, "%s: %s", output_name.c_str(), error.c_str());
        return false;
    }
    if (mag_damaged(rows.decoder.damage)) {
        const std::string damage = damage_summary(rows.decoder.damage);
        if (!opts.salvage && opts.thumbnail == 0) {
            discard_output(&output);
            tool_error(PROGRAM, "%s: damaged: %s; --salvage converts it anyway", input,
                       damage.c_str());
            return false;
        }
        tool_error(PROGRAM, "warning: %s: damaged: %s", input, damage.c_str());
    }
    if (!commit_output(&output, force, &error)) {
        tool_error(PROGRAM, "%s: %s", output_name.c_str(), error.c_str());
        return false;
    }
    return true;
}

bool convert(void *context, const char *input, const std::string &output_name, bool force)
{
    const options &opts = *static_cast<const options *>(context);
    mag_input picture;
    std::string refusal;
    if (!open_mag_input(input, &picture, &refusal)) {
        tool_error(PROGRAM, "%s: %s", input, refusal.c_str());
        return false;
    }
    const mag_facts &facts = *picture.facts;
    if (facts.width < 1 || facts.height < 1) {
        tool_error(PROGRAM, "%s: %s", input, decode_failure(RES_DATA_SIZE_ERROR).c_str());
        return false;
    }
    if (!within_max_pixels(facts.width, facts.height, opts.max_pixels, &refusal)) {
        tool_error(PROGRAM, "%s: %s", input, refusal.c_str());
        return false;
    }
    return write_picture(&picture.source, facts, input, output_name, opts, force);
}

} // namespace

int program_main(int argc, char **argv)
{
    picture_codecs codecs(PROGRAM);
    if (!codecs.ready)
        return EXIT_FAILED;
    tool_command command;
    command.program = PROGRAM;
    command.summary = SUMMARY;
    command.details = DETAILS;
    command.output_help = "name of the PNG file (with one picture only; - for standard "
                          "output); default: the picture's name with the extension .png";
    options opts;
    command.options = {
        flag_option("double-lines", 'd',
                    "write every line twice for pictures whose header marks them as "
                    "200-line pictures, so that they show in their proportions (other "
                    "pictures: no change)",
                    &opts.double_lines),
        flag_option("salvage", 0,
                    "convert a damaged picture anyway (a file cut short, flags or pixel "
                    "data missing), with a warning",
                    &opts.salvage),
        max_pixels_option("refuse pictures whose header claims more than N pixels (default "
                          "67108864)",
                          &opts.max_pixels),
        handled_option("aspect", 0, "WHICH", false,
                       "stored: the pixels as stored, with the aspect their machine showed "
                       "them in as a pHYs chunk where it is not 1:1 (the default); shown: rows "
                       "or columns written twice as the machine showed them",
                       take_aspect, &opts.shown),
        number_option("thumbnail", 0, "SIZE", 1, MAG_MAX_SIDE,
                      "write the picture shrunk to fit SIZE x SIZE pixels (at the size the "
                      "machine showed the picture; never enlarged; damaged pictures as "
                      "--salvage)",
                      &opts.thumbnail),
    };
    return run_converter(argc, argv, &command, &opts, "png", convert);
}
