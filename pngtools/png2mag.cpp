// png2mag: PNG pictures of at most 256 colours to MAG pictures, through the
// library's MAG writer.  No colour is changed: a picture of more colours is
// refused, and transparency is refused unless it is to be flattened.
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "magimage.h"
#include "png_files.h"
#include "tool_files.h"

namespace {

const char PROGRAM[] = "png2mag";

const char USAGE[] =
    "Usage: png2mag [OPTION]... PICTURE.png...\n"
    "Writes every PNG picture of at most 256 colours as a MAG picture: a\n"
    "16-colour MAG picture up to 16 colours, a 256-colour one above.  Colours\n"
    "are kept exactly; a picture of more colours is refused.\n"
    "\n"
    "  -o, --output=FILE         name of the MAG file (with one picture only);\n"
    "                            default: the picture's name with the\n"
    "                            extension .mag\n"
    "      --flatten[=RRGGBB]    lay pixels that are not fully opaque over\n"
    "                            this colour (hexadecimal red, green, blue;\n"
    "                            default 000000, black) instead of refusing\n"
    "                            the picture\n"
    "  -f, --force               replace output files that exist\n"
    "  -h, --help                show this text\n"
    "  -V, --version             show the version\n"
    "\n"
    "While it encodes, the MAG writer keeps two work files mag<n>.$$$ in the\n"
    "current directory.\n"
    "\n"
    "Exit status: 0 when every picture was written, 1 when one failed,\n"
    "2 for a wrong command line.\n";

const int MAX_COLOURS = 256;

struct options {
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

int parse_own_option(void *context, const char *program, int, char **argv, int *index)
{
    options *opts = static_cast<options *>(context);
    const char *arg = argv[*index];
    if (std::strcmp(arg, "--flatten") == 0) {
        opts->flatten = true;
        return 1;
    }
    if (std::strncmp(arg, "--flatten=", 10) != 0)
        return 0;
    if (!parse_colour(arg + 10, opts->backdrop)) {
        tool_error(program, "--flatten wants a colour RRGGBB in hexadecimal, "
                            "not \"%s\"", arg + 10);
        return -1;
    }
    opts->flatten = true;
    return 1;
}

size_t pixel_count(const rgba_picture &picture)
{
    return static_cast<size_t>(picture.width) * picture.height;
}

bool has_transparency(const rgba_picture &picture)
{
    for (size_t i = 0; i < pixel_count(picture); ++i)
        if (picture.pixels[4 * i + 3] != 0xFF)
            return true;
    return false;
}

// Lays every pixel over `backdrop` by its alpha, rounding to the nearest
// value; fully opaque pixels keep their colour exactly.
void flatten(rgba_picture *picture, const uint8_t *backdrop)
{
    for (size_t i = 0; i < pixel_count(*picture); ++i) {
        uint8_t *pixel = picture->pixels.get() + 4 * i;
        unsigned alpha = pixel[3];
        for (int c = 0; c < 3; ++c)
            pixel[c] = static_cast<uint8_t>(
                (pixel[c] * alpha + backdrop[c] * (255 - alpha) + 127) / 255);
        pixel[3] = 0xFF;
    }
}

bool too_many_colours(const rgba_picture &picture)
{
    std::unordered_set<uint32_t> colours;
    for (size_t i = 0; i < pixel_count(picture); ++i) {
        const uint8_t *pixel = picture.pixels.get() + 4 * i;
        colours.insert(static_cast<uint32_t>(pixel[0]) << 16 | pixel[1] << 8 |
                       pixel[2]);
        if (colours.size() > MAX_COLOURS)
            return true;
    }
    return false;
}

// A raw image file of the picture in a work file, rewound; null on failure.
FILE *raw_work_file(const rgba_picture &picture)
{
    FILE *raw = std::tmpfile();
    if (raw == nullptr)
        return nullptr;
    bool ok = write_raw_header(raw, static_cast<int16_t>(picture.width),
                               static_cast<int16_t>(picture.height)) ==
              RES_SUCCESS;
    for (size_t i = 0; ok && i < pixel_count(picture); ++i)
        ok = std::fwrite(picture.pixels.get() + 4 * i, 1, 3, raw) == 3;
    if (!ok || std::fflush(raw) != 0 || std::ferror(raw) != 0) {
        std::fclose(raw);
        return nullptr;
    }
    std::rewind(raw);
    return raw;
}

std::string encode_failure(result_code result, const rgba_picture &picture)
{
    std::string text = std::string("cannot be encoded (") + result_text(result);
    if (result == RES_WRITE_ERROR)
        text += "; the MAG writer needs room for its work files in the "
                "current directory";
    if (result == RES_NO_MEMORY)
        text += "; the MAG writer works in blocks of at most 64 KiB, which "
                "may be too small for " + std::to_string(picture.width) +
                " x " + std::to_string(picture.height) + " pixels";
    return text + ")";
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
    if (!read_png_file(input, &picture, &error))
        return fail(input, error);
    if (has_transparency(picture)) {
        if (!opts.flatten)
            return fail(input, "has pixels that are not fully opaque, which a "
                               "MAG picture cannot hold (--flatten lays them "
                               "over a colour)");
        flatten(&picture, opts.backdrop);
    }
    if (too_many_colours(picture))
        return fail(input, "has more than 256 colours, which a MAG picture "
                           "cannot hold (reduce its colours first)");
    FILE *raw = raw_work_file(picture);
    if (raw == nullptr)
        return fail(input, with_errno("cannot write a work file"));
    pending_output output;
    if (!open_output(output_name, force, &output, &error)) {
        std::fclose(raw);
        return fail(output_name.c_str(), error);
    }
    result_code result = raw_to_mag(raw, output.stream, nullptr, nullptr,
                                    nullptr);
    std::fclose(raw);
    if (result != RES_SUCCESS) {
        discard_output(&output);
        return fail(input, encode_failure(result, picture));
    }
    if (!commit_output(&output, force, &error))
        return fail(output_name.c_str(), error);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    tool_command command;
    command.program = PROGRAM;
    command.usage = USAGE;
    options opts;
    return run_converter(argc, argv, &command, parse_own_option, &opts, "mag",
                         convert);
}
