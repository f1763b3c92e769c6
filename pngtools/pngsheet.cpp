// SPDX-License-Identifier: MIT
// pngsheet: a contact sheet of PNG pictures: each shrunk, laid out left to
// right and top to bottom, with its file's name (or its number) under it,
// in an outline font of any script where one is found, else in the sheet's
// own small glyphs.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host.h"
#include "label_font.h"
#include "picture_codecs.h"
#include "pixel_limit.h"
#include "png_files.h"
#include "shrink_rows.h"
#include "tool_files.h"

namespace {

const char PROGRAM[] = "pngsheet";
const char DEFAULT_SHEET_NAME[] = "contact-sheet.png";

const char SUMMARY[] =
    "Usage: pngsheet [OPTION]... PICTURE.png...\n"
    "Writes a contact sheet of the pictures: each shrunk, laid out left to\n"
    "right and top to bottom in the order given, with its file's name\n"
    "(without the directory) under it.  A PICTURE of - is read from standard\n"
    "input.\n";

const char DETAILS[] =
    "Exit status: 0 when the sheet was written, 1 when it was not, 2 for a\n"
    "wrong command line.\n";

const int GAP = 8;              // pixels around every picture
const int GLYPH_WIDTH = 3;      // the font's characters are 3 x 6 pixels,
const int GLYPH_ROWS = 6;       // the last row for descenders (g, j, p ...)
const int GLYPH_SCALE = 2;      // drawn at twice their size
const int GLYPH_ADVANCE = (GLYPH_WIDTH + 1) * GLYPH_SCALE;
const int LABEL_HEIGHT = 5 * GLYPH_SCALE + 4;   // descenders reach into the margin
const uint8_t SHEET_GREY = 0x28;
const uint8_t LABEL_GREY = 0xE8;

// A character of the label font: one row a line, bit 2 leftmost.  Digits and
// capitals fill rows 0 to 4; small letters stand on row 4 with their body
// from row 1 (or row 2), and g, j, p, q and y reach down into row 5.
struct glyph {
    char character;
    uint8_t rows[GLYPH_ROWS];
};

const glyph FONT[] = {
    {'0', {7, 5, 5, 5, 7, 0}}, {'1', {2, 6, 2, 2, 7, 0}}, {'2', {7, 1, 7, 4, 7, 0}},
    {'3', {7, 1, 7, 1, 7, 0}}, {'4', {5, 5, 7, 1, 1, 0}}, {'5', {7, 4, 7, 1, 7, 0}},
    {'6', {7, 4, 7, 5, 7, 0}}, {'7', {7, 1, 1, 1, 1, 0}}, {'8', {7, 5, 7, 5, 7, 0}},
    {'9', {7, 5, 7, 1, 7, 0}},
    {'a', {0, 3, 5, 5, 3, 0}}, {'b', {4, 4, 6, 5, 6, 0}}, {'c', {0, 3, 4, 4, 3, 0}},
    {'d', {1, 1, 3, 5, 3, 0}}, {'e', {0, 2, 7, 4, 3, 0}}, {'f', {1, 2, 7, 2, 2, 0}},
    {'g', {0, 3, 5, 3, 1, 6}}, {'h', {4, 4, 6, 5, 5, 0}}, {'i', {2, 0, 6, 2, 7, 0}},
    {'j', {1, 0, 1, 1, 5, 2}}, {'k', {4, 4, 5, 6, 5, 0}}, {'l', {6, 2, 2, 2, 7, 0}},
    {'m', {0, 6, 7, 5, 5, 0}}, {'n', {0, 6, 5, 5, 5, 0}}, {'o', {0, 2, 5, 5, 2, 0}},
    {'p', {0, 6, 5, 5, 6, 4}}, {'q', {0, 3, 5, 5, 3, 1}}, {'r', {0, 5, 6, 4, 4, 0}},
    {'s', {0, 3, 4, 1, 6, 0}}, {'t', {2, 7, 2, 2, 1, 0}}, {'u', {0, 5, 5, 5, 3, 0}},
    {'v', {0, 5, 5, 5, 2, 0}}, {'w', {0, 5, 5, 7, 5, 0}}, {'x', {0, 5, 2, 2, 5, 0}},
    {'y', {0, 5, 5, 3, 1, 6}}, {'z', {0, 7, 1, 4, 7, 0}},
    {'A', {2, 5, 7, 5, 5, 0}}, {'B', {6, 5, 6, 5, 6, 0}}, {'C', {3, 4, 4, 4, 3, 0}},
    {'D', {6, 5, 5, 5, 6, 0}}, {'E', {7, 4, 6, 4, 7, 0}}, {'F', {7, 4, 6, 4, 4, 0}},
    {'G', {3, 4, 5, 5, 3, 0}}, {'H', {5, 5, 7, 5, 5, 0}}, {'I', {7, 2, 2, 2, 7, 0}},
    {'J', {1, 1, 1, 5, 2, 0}}, {'K', {5, 5, 6, 5, 5, 0}}, {'L', {4, 4, 4, 4, 7, 0}},
    {'M', {5, 7, 7, 5, 5, 0}}, {'N', {6, 5, 5, 5, 5, 0}}, {'O', {2, 5, 5, 5, 2, 0}},
    {'P', {6, 5, 6, 4, 4, 0}}, {'Q', {2, 5, 5, 6, 3, 0}}, {'R', {6, 5, 6, 5, 5, 0}},
    {'S', {3, 4, 2, 1, 6, 0}}, {'T', {7, 2, 2, 2, 2, 0}}, {'U', {5, 5, 5, 5, 7, 0}},
    {'V', {5, 5, 5, 5, 2, 0}}, {'W', {5, 5, 7, 7, 5, 0}}, {'X', {5, 5, 2, 5, 5, 0}},
    {'Y', {5, 5, 2, 2, 2, 0}}, {'Z', {7, 1, 2, 4, 7, 0}},
    {'.', {0, 0, 0, 0, 2, 0}}, {',', {0, 0, 0, 0, 2, 4}}, {'-', {0, 0, 7, 0, 0, 0}},
    {'_', {0, 0, 0, 0, 0, 7}}, {'+', {0, 2, 7, 2, 0, 0}}, {'=', {0, 7, 0, 7, 0, 0}},
    {'(', {1, 2, 2, 2, 1, 0}}, {')', {4, 2, 2, 2, 4, 0}}, {'[', {3, 2, 2, 2, 3, 0}},
    {']', {6, 2, 2, 2, 6, 0}}, {'#', {5, 7, 5, 7, 5, 0}}, {'~', {0, 0, 3, 6, 0, 0}},
    {' ', {0, 0, 0, 0, 0, 0}},
};

// Any other character (a byte that is not in the font, or a character of
// several UTF-8 bytes) is drawn as a question mark.
const glyph UNKNOWN = {'?', {6, 1, 2, 0, 2, 0}};

const glyph &glyph_of(char character)
{
    for (const glyph &g : FONT)
        if (g.character == character)
            return g;
    return UNKNOWN;
}

enum label_kind { LABEL_NAME, LABEL_NUMBER };

struct options {
    long columns = 4;
    long shrink = 4;
    label_kind labels = LABEL_NAME;
    long max_pixels = DEFAULT_MAX_PIXELS;
    bool builtin_font = false;       // --font=builtin
    const char *font = nullptr;      // --font=FILE
};

// --font=FILE or --font=builtin.
bool take_font(const char *program, const tool_option &option, const char *value)
{
    options *opts = static_cast<options *>(option.target);
    opts->builtin_font = std::strcmp(value, "builtin") == 0;
    opts->font = opts->builtin_font ? nullptr : value;
    if (opts->font != nullptr && !label_fonts_available()) {
        tool_error(program, "--font: this pngsheet was built without outline fonts");
        return false;
    }
    return true;
}

// --label=name or --label=number.
bool take_label(const char *program, const tool_option &option, const char *kind)
{
    label_kind *labels = static_cast<label_kind *>(option.target);
    if (std::strcmp(kind, "name") == 0) {
        *labels = LABEL_NAME;
    } else if (std::strcmp(kind, "number") == 0) {
        *labels = LABEL_NUMBER;
    } else {
        tool_error(program, "--label wants name or number, not \"%s\"", kind);
        return false;
    }
    return true;
}

struct sheet {
    int32_t width = 0;
    int32_t height = 0;
    std::unique_ptr<uint8_t[]> rgb;   // 3 bytes a pixel
};

uint8_t *sheet_pixel(sheet *out, int32_t x, int32_t y)
{
    return out->rgb.get() + 3 * (static_cast<size_t>(y) * out->width + x);
}

// A picture as it stands on the sheet: shrunk, laid over the sheet's grey.
struct shrunk_picture {
    int32_t width = 0;
    int32_t height = 0;
    std::unique_ptr<uint8_t[]> rgb;   // 3 bytes a pixel
    block_shrinker shrinker;
    int32_t shrink = 1;
};

bool begin_shrinking(void *context, const rgba_picture &picture, std::string *error)
{
    shrunk_picture *out = static_cast<shrunk_picture *>(context);
    if (!block_shrink_begin(&out->shrinker, picture.width, picture.height, out->shrink,
                            SHEET_GREY)) {
        *error = "not enough memory";
        return false;
    }
    out->width = out->shrinker.out_width;
    out->height = out->shrinker.out_height;
    out->rgb.reset(new (std::nothrow) uint8_t[3 * static_cast<size_t>(out->width) * out->height]);
    if (out->rgb == nullptr) {
        *error = "not enough memory";
        return false;
    }
    return true;
}

bool shrink_row(void *context, int32_t y, const uint8_t *pixels, std::string *)
{
    shrunk_picture *out = static_cast<shrunk_picture *>(context);
    block_shrink_row(&out->shrinker, y, pixels, out->rgb.get());
    return true;
}

// Reads the named PNG into `out`, shrinking its rows as they come, so that
// the whole picture is never held.
bool read_shrunk(const char *name, const png_size_check &check, int32_t shrink,
                 shrunk_picture *out, std::string *error)
{
    out->shrink = shrink;
    png_row_sink sink;
    sink.begin = begin_shrinking;
    sink.row = shrink_row;
    sink.context = out;
    const bool ok = read_png_rows_file(name, check, sink, error);
    out->shrinker.sums.reset();
    return ok;
}

// The shrunk picture into the sheet at (left, top).
void place(const shrunk_picture &picture, int32_t left, int32_t top, sheet *out)
{
    for (int32_t y = 0; y < picture.height; ++y)
        std::memcpy(sheet_pixel(out, left, top + y),
                    picture.rgb.get() + 3 * static_cast<size_t>(y) * picture.width,
                    3 * static_cast<size_t>(picture.width));
}

// Draws `text` with its top left corner at (left, top); nothing at or right
// of `right`.  A character of several UTF-8 bytes counts once.
void label(const std::string &text, int32_t left, int32_t top, int32_t right,
           sheet *out)
{
    int32_t position = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) == 0x80)
            continue;   // the rest of a character of several bytes
        const glyph &g = byte < 0x80 ? glyph_of(static_cast<char>(byte)) : UNKNOWN;
        const int32_t x0 = left + position * GLYPH_ADVANCE;
        ++position;
        if (x0 >= right)
            break;
        for (int row = 0; row < GLYPH_ROWS * GLYPH_SCALE; ++row)
            for (int col = 0; col < GLYPH_WIDTH * GLYPH_SCALE; ++col) {
                const int bits = g.rows[row / GLYPH_SCALE];
                if ((bits >> (GLYPH_WIDTH - 1 - col / GLYPH_SCALE) & 1) == 0)
                    continue;
                const int32_t x = x0 + col;
                if (x < right)
                    std::memset(sheet_pixel(out, x, top + row), LABEL_GREY, 3);
            }
    }
}

// The label `text` under a picture: in `font` where there is one, else in
// the built-in glyphs; in the rows the built-in glyphs take.
void label_in(label_font *font, const std::string &text, int32_t left, int32_t top,
              int32_t right, sheet *out)
{
    if (font == nullptr) {
        label(text, left, top, right, out);
        return;
    }
    label_canvas canvas;
    canvas.rgb = out->rgb.get();
    canvas.width = out->width;
    canvas.left = left;
    canvas.top = top;
    canvas.right = right;
    canvas.rows = GLYPH_ROWS * GLYPH_SCALE;
    canvas.ink = LABEL_GREY;
    draw_label_text(font, label_text_of_name(text), canvas);
}

// A picture within --max-pixels; asked of the PNG's header before any pixel
// is read.
bool within_option(const void *context, int32_t width, int32_t height, std::string *error)
{
    return within_max_pixels(width, height, static_cast<const options *>(context)->max_pixels,
                             error);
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
    command.output_help = "the sheet (default contact-sheet.png)";
    command.one_output_name = false;
    options opts;
    command.options = {
        number_option("columns", 'c', "N", 1, 64, "pictures in a row, 1 to 64 (default 4)",
                      &opts.columns),
        number_option("shrink", 's', "N", 1, 64,
                      "each picture at 1/N of its width and height, 1 to 64 (default 4)",
                      &opts.shrink),
        handled_option("label", 'l', "KIND", false,
                       "under each picture its file's name (name, the default) or its number "
                       "counted from 0 (number); a label wider than its picture is cut there",
                       take_label, &opts.labels),
        handled_option("font", 0, "FILE", false,
                       "draw the labels in this font (TrueType or OpenType); --font=builtin: in "
                       "the sheet's own small glyphs (ASCII only).  Default: a Japanese font of "
                       "Debian (Noto Sans CJK, IPA Gothic) where one is installed, else the "
                       "built-in glyphs",
                       take_font, &opts),
        max_pixels_option("refuse pictures whose header claims more than N pixels (default "
                          "67108864)",
                          &opts.max_pixels),
    };
    parse_outcome outcome = parse_command(argc, argv, &command);
    if (outcome != PARSE_RUN)
        return outcome == PARSE_DONE ? EXIT_OK : EXIT_USAGE;

    label_font_handle font;
    if (!opts.builtin_font) {
        std::string error;
        font = open_label_font(opts.font, &error);
        if (!font && opts.font != nullptr) {
            tool_error(PROGRAM, "%s: %s", opts.font, error.c_str());
            return EXIT_FAILED;
        }
    }

    std::vector<shrunk_picture> pictures(command.inputs.size());
    int32_t cell_width = 0, cell_height = 0;
    const int32_t shrink = static_cast<int32_t>(opts.shrink);
    png_size_check check;
    check.takes = within_option;
    check.context = &opts;
    for (size_t i = 0; i < pictures.size(); ++i) {
        std::string error;
        if (!read_shrunk(command.inputs[i], check, shrink, &pictures[i], &error)) {
            tool_error(PROGRAM, "%s: %s", command.inputs[i], error.c_str());
            return EXIT_FAILED;
        }
        cell_width = std::max(cell_width, pictures[i].width);
        cell_height = std::max(cell_height, pictures[i].height);
    }
    int32_t count = static_cast<int32_t>(pictures.size());
    int32_t columns = std::min(static_cast<int32_t>(opts.columns), count);
    int32_t rows = (count + columns - 1) / columns;
    sheet out;
    out.width = columns * (cell_width + GAP) + GAP;
    out.height = rows * (cell_height + LABEL_HEIGHT + GAP) + GAP;
    size_t bytes = 3 * static_cast<size_t>(out.width) * out.height;
    out.rgb.reset(new (std::nothrow) uint8_t[bytes]);
    if (out.rgb == nullptr) {
        tool_error(PROGRAM, "not enough memory for a sheet of %d x %d pixels",
                   static_cast<int>(out.width), static_cast<int>(out.height));
        return EXIT_FAILED;
    }
    std::memset(out.rgb.get(), SHEET_GREY, bytes);
    for (int32_t i = 0; i < count; ++i) {
        int32_t left = GAP + (i % columns) * (cell_width + GAP);
        int32_t top = GAP + (i / columns) * (cell_height + LABEL_HEIGHT + GAP);
        place(pictures[i], left, top, &out);
        const std::string text = opts.labels == LABEL_NUMBER
                                     ? std::to_string(i)
                                     : file_name_of(command.inputs[i]);
        label_in(font.get(), text, left, top + cell_height + 2, left + cell_width, &out);
    }

    png_layout layout;
    layout.width = out.width;
    layout.height = out.height;
    layout.color_type = PNG_COLOURS_RGB;
    std::string name = command.output != nullptr ? command.output
                                                 : DEFAULT_SHEET_NAME;
    if (refuse_own_input(PROGRAM, name, command.inputs))
        return EXIT_FAILED;
    return write_png_file(PROGRAM, name, command.force, layout, out.rgb.get(),
                          3 * static_cast<size_t>(out.width))
               ? EXIT_OK
               : EXIT_FAILED;
}
