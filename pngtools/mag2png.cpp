// mag2png: MAG pictures to indexed PNG pictures with the picture's palette
// and exactly the pixels that the library decodes.  The lines go from the
// decoder to libpng one by one; the MAG facts travel in text chunks
// (mag_text_chunks.h).
#include <cstring>
#include <memory>
#include <new>

#include <png.h>

#include "host.h"
#include "mag_codec.h"
#include "mag_input.h"
#include "mag_text_chunks.h"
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
    "palette and exactly its pixels.  A PICTURE of - is read from standard\n"
    "input (with -o naming the output).\n";

const char DETAILS[] =
    "Exit status: 0 when every picture was written, 1 when one failed,\n"
    "2 for a wrong command line.\n";

struct options {
    bool double_lines = false;
    bool salvage = false;
    long max_pixels = DEFAULT_MAX_PIXELS;
    long thumbnail = 0;       // the side of the square to fit; 0: none
};

// "damaged: pixel data missing 2000 bytes, ...; --salvage converts it anyway".
std::string damage_text(const mag_damage &d)
{
    return "damaged: " + damage_summary(d) + "; --salvage converts it anyway";
}

// The decoding of one picture as the PNG writer asks for its rows.
struct picture_rows {
    mag_decoder decoder;
    std::unique_ptr<uint8_t[]> indexes;
    int repeat = 1;           // 2: every line written twice
    int32_t lines_taken = 0;  // lines as written (each doubled line twice)
    int bit_depth = 8;
    row_shrinker shrinker;    // a thumbnail's
};

// The next line as written: a line decoded, or the last one again.
const uint8_t *take_line(void *context)
{
    picture_rows *rows = static_cast<picture_rows *>(context);
    if (rows->lines_taken++ % rows->repeat == 0) {
        mag_decode_line(&rows->decoder, rows->indexes.get());
        if (rows->decoder.facts->colours == 8)   // values 8 to 15 show entries 0 to 7
            for (int32_t x = 0; x < rows->decoder.width; ++x)
                rows->indexes[x] &= 7;
    }
    return rows->indexes.get();
}

bool next_row(void *context, int32_t, uint8_t *row, std::string *)
{
    picture_rows *rows = static_cast<picture_rows *>(context);
    pack_samples(take_line(rows), rows->decoder.width, rows->bit_depth, row);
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

// The indexed picture with its palette and text chunks, or (a thumbnail
// smaller than the picture) its colours shrunk to fit, without them.
bool plan_picture(const mag_facts &facts, const options &opts, picture_rows *rows,
                  written_picture *out)
{
    const bool doubled = (opts.double_lines || opts.thumbnail > 0) &&
                         (facts.screen_mode & MAG_MODE_200_LINES) != 0;
    rows->repeat = doubled ? 2 : 1;
    const int32_t height = rows->repeat * facts.height;
    int32_t fit_width = facts.width, fit_height = height;
    if (opts.thumbnail > 0)
        fit_within(facts.width, height, static_cast<int32_t>(opts.thumbnail), &fit_width,
                   &fit_height);
    if (fit_width == facts.width && fit_height == height) {
        const int entries = facts.colours == 8 ? 8 : mag_stored_entries(facts.colours);
        rows->bit_depth = index_bit_depth(entries);
        out->layout = palette_layout(facts.width, height, rows->bit_depth, facts.palette, entries);
        out->texts = mag_text_chunks(facts);
        return true;
    }
    out->layout.width = fit_width;
    out->layout.height = fit_height;
    out->layout.color_type = PNG_COLOR_TYPE_RGB;
    out->row = next_shrunk_row;
    return shrink_begin(&rows->shrinker, facts.width, height, facts.palette, fit_width,
                        fit_height, take_line, rows);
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
        if (!opts.salvage && opts.thumbnail == 0) {
            discard_output(&output);
            tool_error(PROGRAM, "%s: %s", input, damage_text(rows.decoder.damage).c_str());
            return false;
        }
        tool_error(PROGRAM, "warning: %s: %s", input, damage_text(rows.decoder.damage).c_str());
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

int main(int argc, char **argv)
{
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
        number_option("thumbnail", 0, "SIZE", 1, MAG_MAX_SIDE,
                      "write the picture shrunk to fit SIZE x SIZE pixels (200-line pictures "
                      "with their lines doubled first; never enlarged; damaged pictures as "
                      "--salvage)",
                      &opts.thumbnail),
    };
    return run_converter(argc, argv, &command, &opts, "png", convert);
}
