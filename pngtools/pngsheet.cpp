// pngsheet: a contact sheet of PNG pictures: each shrunk, laid out left to
// right and top to bottom, with its number under it.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <png.h>

#include "png_files.h"
#include "tool_files.h"

namespace {

const char PROGRAM[] = "pngsheet";
const char DEFAULT_SHEET_NAME[] = "contact-sheet.png";

const char USAGE[] =
    "Usage: pngsheet [OPTION]... PICTURE.png...\n"
    "Writes a contact sheet of the pictures: each shrunk, laid out left to\n"
    "right and top to bottom in the order given, with its number (counted\n"
    "from 0) under it.\n"
    "\n"
    "  -o, --output=FILE    the sheet (default contact-sheet.png)\n"
    "  -c, --columns=N      pictures in a row, 1 to 64 (default 4)\n"
    "  -s, --shrink=N       each picture at 1/N of its width and height,\n"
    "                       1 to 64 (default 4)\n"
    "  -f, --force          replace an output file that exists\n"
    "  -h, --help           show this text\n"
    "  -V, --version        show the version\n";

const int GAP = 8;              // pixels around every picture
const int DIGIT_SCALE = 2;      // the 3 x 5 digits drawn at twice their size
const int LABEL_HEIGHT = 5 * DIGIT_SCALE + 4;
const uint8_t SHEET_GREY = 0x28;
const uint8_t LABEL_GREY = 0xE8;

// The digits 0 to 9 in 3 x 5 pixels: one row a line, bit 2 leftmost.
const uint8_t DIGITS[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7},
    {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1},
    {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

struct options {
    long columns = 4;
    long shrink = 4;
};

int parse_own_option(void *context, const char *program, int argc, char **argv,
                     int *index)
{
    options *opts = static_cast<options *>(context);
    int found = number_option(program, argc, argv, index, "columns", 'c', 1, 64,
                              &opts->columns);
    if (found == 0)
        found = number_option(program, argc, argv, index, "shrink", 's', 1, 64,
                              &opts->shrink);
    return found;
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

// The picture shrunk by `shrink` into the sheet at (left, top): each sheet
// pixel is the mean of its block of picture pixels, laid over the sheet's
// grey by their alpha.
void place(const rgba_picture &picture, int32_t shrink, int32_t left,
           int32_t top, sheet *out)
{
    int32_t width = (picture.width + shrink - 1) / shrink;
    int32_t height = (picture.height + shrink - 1) / shrink;
    for (int32_t ty = 0; ty < height; ++ty)
        for (int32_t tx = 0; tx < width; ++tx) {
            uint32_t sum[3] = {0, 0, 0}, count = 0;
            for (int32_t y = ty * shrink;
                 y < std::min(picture.height, (ty + 1) * shrink); ++y)
                for (int32_t x = tx * shrink;
                     x < std::min(picture.width, (tx + 1) * shrink); ++x) {
                    const uint8_t *p = picture.pixels.get() +
                        4 * (static_cast<size_t>(y) * picture.width + x);
                    for (int c = 0; c < 3; ++c)
                        sum[c] += (p[c] * p[3] + SHEET_GREY * (255 - p[3])) / 255;
                    ++count;
                }
            uint8_t *q = sheet_pixel(out, left + tx, top + ty);
            for (int c = 0; c < 3; ++c)
                q[c] = static_cast<uint8_t>((sum[c] + count / 2) / count);
        }
}

void label(int number, int32_t left, int32_t top, sheet *out)
{
    std::string text = std::to_string(number);
    for (size_t i = 0; i < text.size(); ++i)
        for (int row = 0; row < 5 * DIGIT_SCALE; ++row)
            for (int col = 0; col < 3 * DIGIT_SCALE; ++col) {
                int bits = DIGITS[text[i] - '0'][row / DIGIT_SCALE];
                if ((bits >> (2 - col / DIGIT_SCALE) & 1) == 0)
                    continue;
                int32_t x = left + static_cast<int32_t>(i) * 4 * DIGIT_SCALE + col;
                if (x < out->width)
                    std::memset(sheet_pixel(out, x, top + row), LABEL_GREY, 3);
            }
}

} // namespace

int main(int argc, char **argv)
{
    tool_command command;
    command.program = PROGRAM;
    command.usage = USAGE;
    command.one_output_name = false;
    options opts;
    parse_outcome outcome = parse_command(argc, argv, &command,
                                          parse_own_option, &opts);
    if (outcome != PARSE_RUN)
        return outcome == PARSE_DONE ? EXIT_OK : EXIT_USAGE;

    std::vector<rgba_picture> pictures(command.inputs.size());
    int32_t cell_width = 0, cell_height = 0;
    const int32_t shrink = static_cast<int32_t>(opts.shrink);
    for (size_t i = 0; i < pictures.size(); ++i) {
        std::string error;
        if (!read_png_file(command.inputs[i], &pictures[i], &error)) {
            tool_error(PROGRAM, "%s: %s", command.inputs[i], error.c_str());
            return EXIT_FAILED;
        }
        cell_width = std::max(cell_width,
                              (pictures[i].width + shrink - 1) / shrink);
        cell_height = std::max(cell_height,
                               (pictures[i].height + shrink - 1) / shrink);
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
        place(pictures[i], shrink, left, top, &out);
        label(i, left, top + cell_height + 2, &out);
    }

    png_layout layout;
    layout.width = out.width;
    layout.height = out.height;
    layout.color_type = PNG_COLOR_TYPE_RGB;
    std::string name = command.output != nullptr ? command.output
                                                 : DEFAULT_SHEET_NAME;
    if (refuse_own_input(PROGRAM, name, command.inputs))
        return EXIT_FAILED;
    return write_png_file(PROGRAM, name, command.force, layout, out.rgb.get(),
                          3 * static_cast<size_t>(out.width))
               ? EXIT_OK
               : EXIT_FAILED;
}
