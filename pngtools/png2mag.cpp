// SPDX-License-Identifier: MIT
// png2mag: PNG pictures of at most 256 colours to MAG pictures, through the
// codec's encoder, straight from the picture's rows (no work files).  No
// colour is changed unless --colours asks for a reduction: a picture of more
// colours is refused, and transparency is refused unless it is to be
// flattened.  A palette picture's indexes are
// remapped to the MAG palette through a table made from its palette; other
// pictures' colours are looked up pixel by pixel.
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>

#include "colour_reduction.h"
#include "host.h"
#include "mag_codec.h"
#include "mag_pixels.h"
#include "mag_text_chunks.h"
#include "picture_codecs.h"
#include "pixel_limit.h"
#include "png_files.h"
#include "tool_files.h"

namespace {

const char PROGRAM[] = "png2mag";

const char SUMMARY[] =
    "Usage: png2mag [OPTION]... PICTURE.png...\n"
    "Writes every PNG picture of at most 256 colours as a MAG picture: a\n"
    "16-colour MAG picture up to 16 colours, a 256-colour one above.  Colours\n"
    "are kept exactly; a picture of more colours is refused.  A PICTURE of -\n"
    "is read from standard input (with -o naming the output).\n";

const char DETAILS[] =
    "The MAG facts that mag2png keeps in text chunks (the text area, the\n"
    "machine bytes, the 200-line flag, the x and y start) are written back.\n"
    "\n"
    "Exit status: 0 when every picture was written, 1 when one failed,\n"
    "2 for a wrong command line.\n";

const int MAX_COLOURS = 256;

struct options {
    long max_pixels = DEFAULT_MAX_PIXELS;
    colour_reduction reduction;
    bool verbose = false;
    bool flatten = false;
    uint8_t backdrop[3] = {0, 0, 0};   // red, green, blue
};

bool parse_colour(const char *text, uint8_t *rgb)
{
    if (std::strlen(text) != 6)
        return false;
    for (int i = 0; i < 6; ++i) {
        char c = text[i];
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0)
            return false;
        rgb[i / 2] = static_cast<uint8_t>(i % 2 == 0 ? digit << 4
                                                     : rgb[i / 2] | digit);
    }
    return true;
}

// The refusal of a reduction option where this png2mag has none; false.
bool without_reduction(const char *program, const tool_option &option)
{
    tool_error(program, "--%s: this png2mag was built without colour reduction",
               option.long_name);
    return false;
}

// --colours=16|256.
bool take_colours(const char *program, const tool_option &option, const char *value)
{
    if (!colour_reduction_available())
        return without_reduction(program, option);
    colour_reduction *reduction = static_cast<colour_reduction *>(option.target);
    reduction->colours = std::strcmp(value, "16") == 0 ? 16 : std::strcmp(value, "256") == 0 ? 256 : 0;
    if (reduction->colours == 0) {
        tool_error(program, "--colours wants 16 or 256, not \"%s\"", value);
        return false;
    }
    return true;
}

// --machine=pc98|x68000|any.
bool take_machine(const char *program, const tool_option &option, const char *value)
{
    if (!colour_reduction_available())
        return without_reduction(program, option);
    static const struct {
        const char *name;
        colour_machine machine;
    } MACHINES[] = {{"pc98", MACHINE_PC98}, {"x68000", MACHINE_X68000}, {"any", MACHINE_ANY}};
    for (const auto &m : MACHINES)
        if (std::strcmp(value, m.name) == 0) {
            static_cast<colour_reduction *>(option.target)->machine = m.machine;
            return true;
        }
    tool_error(program, "--machine wants pc98, x68000 or any, not \"%s\"", value);
    return false;
}

// --dither.
bool take_dither(const char *program, const tool_option &option, const char *)
{
    if (!colour_reduction_available())
        return without_reduction(program, option);
    static_cast<colour_reduction *>(option.target)->dither = true;
    return true;
}

// --flatten, and --flatten=RRGGBB with the colour.
bool take_flatten(const char *program, const tool_option &option, const char *value)
{
    options *opts = static_cast<options *>(option.target);
    if (value != nullptr && !parse_colour(value, opts->backdrop)) {
        tool_error(program, "--flatten wants a colour RRGGBB in hexadecimal, not \"%s\"", value);
        return false;
    }
    opts->flatten = true;
    return true;
}

size_t pixel_count(const rgba_picture &picture)
{
    return static_cast<size_t>(picture.width) * picture.height;
}

bool has_transparency(const uint8_t *rgba, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (rgba[4 * i + 3] != 0xFF)
            return true;
    return false;
}

// Lays `count` colours (red, green, blue, alpha) over `backdrop` by their
// alpha, rounding to the nearest value; fully opaque colours stay exactly.
void flatten(uint8_t *rgba, size_t count, const uint8_t *backdrop)
{
    for (size_t i = 0; i < count; ++i) {
        uint8_t *pixel = rgba + 4 * i;
        unsigned alpha = pixel[3];
        for (int c = 0; c < 3; ++c)
            pixel[c] = static_cast<uint8_t>(
                (pixel[c] * alpha + backdrop[c] * (255 - alpha) + 127) / 255);
        pixel[3] = 0xFF;
    }
}

// The picture as MAG palette indexes: the palette in order of first
// appearance (red, green, blue; entries behind the last colour 00 00 00),
// one index a pixel, row by row.
struct indexed_rows {
    int most = MAX_COLOURS;   // the colours it may have
    int colours = 0;
    uint8_t palette[MAG_PALETTE_MAX_BYTES] = {};
    std::unordered_map<uint32_t, uint8_t> index_of;   // by 0xRRGGBB
    std::unique_ptr<uint8_t[]> indexes;
};

// The MAG index of the colour `rgb`, the next free one at its first
// appearance; false when the picture has more colours than it may have.
bool mag_index(indexed_rows *out, const uint8_t *rgb, uint8_t *index)
{
    const uint32_t key = static_cast<uint32_t>(rgb[0]) << 16 | rgb[1] << 8 | rgb[2];
    auto found = out->index_of.find(key);
    if (found == out->index_of.end()) {
        if (out->colours == out->most)
            return false;
        std::memcpy(out->palette + 3 * out->colours, rgb, 3);
        found = out->index_of.emplace(key, static_cast<uint8_t>(out->colours++)).first;
    }
    *index = found->second;
    return true;
}

enum indexing { INDEXED, TRANSPARENT, TOO_MANY_COLOURS, NO_MEMORY, NOT_REDUCED };

// A picture of colours: every pixel's colour looked up.
indexing index_colour_picture(rgba_picture *picture, const options &opts, indexed_rows *out)
{
    const size_t count = pixel_count(*picture);
    if (has_transparency(picture->pixels.get(), count)) {
        if (!opts.flatten)
            return TRANSPARENT;
        flatten(picture->pixels.get(), count, opts.backdrop);
    }
    out->indexes.reset(new (std::nothrow) uint8_t[count]);
    if (!out->indexes)
        return NO_MEMORY;
    for (size_t i = 0; i < count; ++i)
        if (!mag_index(out, picture->pixels.get() + 4 * i, &out->indexes[i]))
            return TOO_MANY_COLOURS;
    return INDEXED;
}

// A palette picture: the colour of each palette index looked up at its first
// appearance, then every index remapped in place; the same MAG indexes and
// palette as its colours give.
indexing index_palette_picture(rgba_picture *picture, const options &opts, indexed_rows *out)
{
    uint8_t *colours = picture->index_colours;
    if (opts.flatten)
        flatten(colours, 256, opts.backdrop);
    const size_t count = pixel_count(*picture);
    out->indexes = std::move(picture->indexes);
    uint8_t *indexes = out->indexes.get();
    bool seen[256] = {};
    uint8_t remap[256];
    for (size_t i = 0; i < count; ++i) {
        const uint8_t index = indexes[i];
        if (!seen[index]) {
            if (has_transparency(colours + 4 * index, 1))
                return TRANSPARENT;
            if (!mag_index(out, colours + 4 * index, &remap[index]))
                return TOO_MANY_COLOURS;
            seen[index] = true;
        }
        indexes[i] = remap[index];
    }
    return INDEXED;
}

// The model flags to write with palette indexes: those carried, or, where
// they made the pixels YJK or SCREEN 6 bytes (the PNG holds their colours),
// the MSX flags of palette pixels that show at the same size, with a note.
uint8_t palette_flags(const carried_mag_facts &carried, const char *input)
{
    if (mag_pixel_kind_of(carried.machine_code, carried.machine_flags) == MAG_KIND_PALETTE)
        return carried.machine_flags;
    const mag_shown_scale shown =
        mag_shown_scale_of(carried.machine_code, carried.machine_flags, carried.screen_mode);
    const uint8_t flags = shown.rows == 2      ? MAG_MSX_NON_INTERLACED
                          : shown.columns == 2 ? MAG_MSX_WIDE_DOTS
                                               : 0;
    tool_error(PROGRAM, "%s: note: the MSX picture's colours are stored as palette indexes "
                        "(model flags %02X, not %02X)",
               input, flags, carried.machine_flags);
    return flags;
}

// The file's start from the MAG facts the PNG carries; false when it
// carries none.  An x start off the flag byte grid of the depth written is
// stored as 0, with a note.
bool start_of(const carried_mag_facts &carried, const rgba_picture &picture, int colours,
              const char *input, mag_start_facts *start)
{
    if (!carried.has_texts && !carried.has_header)
        return false;
    if (carried.has_texts) {
        start->texts = reinterpret_cast<const uint8_t *>(carried.texts.data());
        start->texts_length = carried.texts.size();
    }
    if (carried.has_header) {
        start->machine_code = carried.machine_code;
        start->machine_flags = palette_flags(carried, input);
        start->mode_flags = carried.screen_mode & MAG_MODE_200_LINES;
        start->y_start = carried.y_start;
        const int grid = mag_pixels_per_flag_byte(colours);
        if (carried.x_start % grid == 0 && carried.x_start + picture.width - 1 <= 0xFFFF) {
            start->x_start = carried.x_start;
        } else {
            tool_error(PROGRAM, "%s: note: x start %u is off the %d-pixel grid of a %d-colour "
                                "MAG picture; it is stored as 0",
                       input, static_cast<unsigned>(carried.x_start), grid, colours);
        }
    }
    return true;
}

// A picture that --colours is to reduce: one of more colours than it names,
// or of colours off the machine's grid.  Its pixels are the colours of the
// picture as read (flattened where --flatten says so).
indexing reduce_picture(const rgba_picture &picture, const options &opts, indexed_rows *out,
                        reduction_quality *quality)
{
    const size_t count = pixel_count(picture);
    if (!out->indexes) {
        out->indexes.reset(new (std::nothrow) uint8_t[count]);
        if (!out->indexes)
            return NO_MEMORY;
    }
    const reduction_status status =
        reduce_colours(picture.pixels.get(), picture.width, picture.height, opts.reduction,
                       out->palette, &out->colours, out->indexes.get(), quality);
    return status == REDUCED               ? INDEXED
           : status == REDUCTION_NO_MEMORY ? NO_MEMORY
                                           : NOT_REDUCED;
}

// The picture as MAG indexes: its own colours where they do, else (with
// --colours) reduced; *reduced tells which.
indexing index_picture(rgba_picture *picture, const options &opts, indexed_rows *out,
                       bool *reduced, reduction_quality *quality)
{
    *reduced = false;
    if (picture->indexes)
        return index_palette_picture(picture, opts, out);
    if (opts.reduction.colours != 0)
        out->most = opts.reduction.colours;
    const indexing exact = index_colour_picture(picture, opts, out);
    if (opts.reduction.colours == 0 ||
        (exact == INDEXED && palette_on_grid(out->palette, out->colours, opts.reduction.machine)) ||
        (exact != INDEXED && exact != TOO_MANY_COLOURS))
        return exact;
    *reduced = true;
    return reduce_picture(*picture, opts, out, quality);
}

// With -v: how many colours the picture got, and how near a reduction came.
void tell_colours(const char *input, int colours, bool reduced, const reduction_quality &quality)
{
    if (reduced)
        tool_error(PROGRAM, "%s: reduced to %d colours, quality %d, mean square error %.2f",
                   input, colours, quality.quality, quality.mean_square_error);
    else
        tool_error(PROGRAM, "%s: %d colours, kept exactly", input, colours);
}

std::string encode_failure(result_code result)
{
    return std::string("cannot be encoded (") + result_text(result) + ")";
}

// A picture within --max-pixels; asked of the PNG's header before any pixel
// is read (the encoder itself takes any size the format holds).
bool within_option(const void *context, int32_t width, int32_t height, std::string *error)
{
    return within_max_pixels(width, height, static_cast<const options *>(context)->max_pixels,
                             error);
}

bool fail(const char *name, const std::string &error)
{
    tool_error(PROGRAM, "%s: %s", name, error.c_str());
    return false;
}

bool convert(void *context, const char *input, const std::string &output_name,
             bool force)
{
    const options &opts = *static_cast<const options *>(context);
    rgba_picture picture;
    std::string error;
    png_size_check check;
    check.takes = within_option;
    check.context = &opts;
    // A reduction works on the colours of the pixels.
    const png_reading reading = opts.reduction.colours != 0 ? PNG_AS_COLOURS : PNG_KEEP_INDEXES;
    if (!read_png_file(input, check, &picture, &error, reading))
        return fail(input, error);
    indexed_rows rows;
    bool reduced = false;
    reduction_quality quality;
    const indexing indexed = index_picture(&picture, opts, &rows, &reduced, &quality);
    if (indexed == TRANSPARENT)
        return fail(input, "has pixels that are not fully opaque, which a "
                           "MAG picture cannot hold (--flatten lays them "
                           "over a colour)");
    if (indexed == TOO_MANY_COLOURS)
        return fail(input, colour_reduction_available()
                               ? "has more than 256 colours, which a MAG picture "
                                 "cannot hold (--colours reduces them)"
                               : "has more than 256 colours, which a MAG picture "
                                 "cannot hold (reduce its colours first)");
    if (indexed == NO_MEMORY)
        return fail(input, "not enough memory");
    if (indexed == NOT_REDUCED)
        return fail(input, "its colours cannot be reduced");
    if (opts.verbose)
        tell_colours(input, rows.colours, reduced, quality);
    mag_indexed_picture mag;
    mag.width = picture.width;
    mag.height = picture.height;
    mag.colours = rows.colours <= 16 ? 16 : 256;
    mag.palette = rows.palette;
    mag.indexes = rows.indexes.get();
    mag.row_stride = static_cast<size_t>(picture.width);
    const carried_mag_facts carried = carried_facts(picture.texts);
    mag_start_facts start;
    if (start_of(carried, picture, mag.colours, input, &start))
        mag.start = &start;
    pending_output output;
    if (!open_output(output_name, force, &output, &error))
        return fail(output_name.c_str(), error);
    mag_sink sink = sink_to_stream(output.stream);
    const result_code result = mag_encode_picture(&mag, &sink);
    if (result != RES_SUCCESS) {
        discard_output(&output);
        return fail(result == RES_WRITE_ERROR ? output_name.c_str() : input,
                    encode_failure(result));
    }
    if (!commit_output(&output, force, &error))
        return fail(output_name.c_str(), error);
    return true;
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
    command.output_help = "name of the MAG file (with one picture only; - for standard "
                          "output); default: the picture's name with the extension .mag";
    options opts;
    command.options = {
        handled_option("flatten", 0, "RRGGBB", true,
                       "lay pixels that are not fully opaque over this colour (hexadecimal "
                       "red, green, blue; default 000000, black) instead of refusing the "
                       "picture",
                       take_flatten, &opts),
        handled_option("colours", 0, "N", false,
                       "reduce a picture of more than N colours (16 or 256), or of colours the "
                       "machine cannot show, to N colours the machine shows",
                       take_colours, &opts.reduction),
        handled_option("machine", 0, "MACHINE", false,
                       "with --colours: the machine's colours, 4 bits a channel (pc98, the "
                       "default), 5 bits (x68000) or 8 bits (any)",
                       take_machine, &opts.reduction),
        handled_option("dither", 0, nullptr, false,
                       "with --colours: spread the difference of each pixel to its neighbours "
                       "(dithering)",
                       take_dither, &opts.reduction),
        flag_option("verbose", 'v',
                    "say for every picture how many colours it got and, when reduced, how "
                    "near it came",
                    &opts.verbose),
        max_pixels_option("refuse pictures whose header claims more than N pixels (default "
                          "67108864, 8192 x 8192)",
                          &opts.max_pixels),
    };
    return run_converter(argc, argv, &command, &opts, "mag", convert);
}
