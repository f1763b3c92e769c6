// mag2png: MAG pictures to indexed PNG pictures with the picture's palette
// and exactly the pixels that the library decodes.
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>

#include <png.h>

#include "host.h"
#include "magimage.h"
#include "png_files.h"
#include "tool_files.h"

namespace {

const char PROGRAM[] = "mag2png";

const char USAGE[] =
    "Usage: mag2png [OPTION]... PICTURE.mag...\n"
    "Writes every MAG picture as an indexed PNG picture with the picture's\n"
    "palette and exactly its pixels.\n"
    "\n"
    "  -o, --output=FILE   name of the PNG file (with one picture only);\n"
    "                      default: the picture's name with the extension .png\n"
    "  -d, --double-lines  write every line twice for pictures whose header\n"
    "                      marks them as 200-line pictures, so that they show\n"
    "                      in their proportions (other pictures: no change)\n"
    "  -f, --force         replace output files that exist\n"
    "  -h, --help          show this text\n"
    "  -V, --version       show the version\n"
    "\n"
    "Exit status: 0 when every picture was written, 1 when one failed,\n"
    "2 for a wrong command line.\n";

struct options {
    bool double_lines = false;
};

int parse_own_option(void *context, const char *, int, char **argv, int *index)
{
    if (!is_flag(argv[*index], "double-lines", 'd'))
        return 0;
    static_cast<options *>(context)->double_lines = true;
    return 1;
}

// What mag2png reads from a MAG header itself: the screen mode byte (the
// decoder keeps only the colour mode of it) and the palette as stored.
struct mag_screen {
    uint8_t screen_mode = 0;
    int entries = 0;                  // 8, 16 or 256 palette entries used
    uint8_t palette[PALETTE_BYTES] = {};   // red, green, blue
};

// Reads the screen mode and the palette of the MAG picture on `in`, which
// has been decoded already (so its magic and header start are known to be
// there).  A palette cut short keeps what could be read.
bool read_mag_screen(FILE *in, mag_screen *screen)
{
    std::rewind(in);
    mag_header_fields header;
    if (read_mag_start(in, &header) != RES_SUCCESS || std::feof(in))
        return false;
    screen->screen_mode = header.screen_mode;
    screen->entries = mag_colours(header.screen_mode);
    read_mag_palette(in, screen->entries, screen->palette);
    return true;
}

// The PNG of a decoded picture: packed index rows and their palette.
struct indexed_picture {
    int32_t width = 0;
    int32_t height = 0;
    int bit_depth = 8;
    size_t row_bytes = 0;
    std::unique_ptr<uint8_t[]> rows;
    uint8_t palette[PALETTE_BYTES] = {};
    int entries = 0;
};

uint32_t colour_key(const uint8_t *rgb)
{
    return static_cast<uint32_t>(rgb[0]) << 16 | rgb[1] << 8 | rgb[2];
}

// Reads the raw image file on `raw` and turns its pixels into palette
// indexes: the first entry of the picture's palette that has the pixel's
// colour.  A colour that the palette lacks (a damaged picture) gets an entry
// of its own while there is room.  `repeat` is 2 to write every line twice.
bool index_pixels(FILE *raw, const mag_screen &screen, int repeat,
                  indexed_picture *picture, std::string *error)
{
    int16_t width = 0, height = 0;
    if (read_raw_header(raw, &width, &height) != RES_SUCCESS) {
        *error = "the decoded picture cannot be read back";
        return false;
    }
    picture->entries = screen.entries;
    std::memcpy(picture->palette, screen.palette, sizeof picture->palette);
    std::unordered_map<uint32_t, uint8_t> index_of;
    for (int i = screen.entries - 1; i >= 0; --i)
        index_of[colour_key(screen.palette + 3 * i)] = static_cast<uint8_t>(i);

    size_t line_bytes = 3 * static_cast<size_t>(width);
    std::unique_ptr<uint8_t[]> line(new (std::nothrow) uint8_t[line_bytes]);
    std::unique_ptr<uint8_t[]> indexes(
        new (std::nothrow) uint8_t[static_cast<size_t>(width) * height]);
    if (line == nullptr || indexes == nullptr) {
        *error = "not enough memory";
        return false;
    }
    uint8_t *index = indexes.get();
    for (int32_t y = 0; y < height; ++y) {
        if (std::fread(line.get(), 1, line_bytes, raw) != line_bytes) {
            *error = "the decoded picture cannot be read back";
            return false;
        }
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t *rgb = line.get() + 3 * x;
            auto found = index_of.find(colour_key(rgb));
            if (found == index_of.end()) {
                if (picture->entries == 256) {
                    *error = "the picture holds colours outside its palette";
                    return false;
                }
                std::memcpy(picture->palette + 3 * picture->entries, rgb, 3);
                found = index_of.emplace(colour_key(rgb),
                                         static_cast<uint8_t>(picture->entries))
                            .first;
                picture->entries += 1;
            }
            *index++ = found->second;
        }
    }

    picture->width = width;
    picture->height = height * repeat;
    picture->bit_depth = index_bit_depth(picture->entries);
    picture->row_bytes = packed_row_bytes(width, picture->bit_depth);
    picture->rows.reset(new (std::nothrow)
                            uint8_t[picture->row_bytes * picture->height]);
    if (picture->rows == nullptr) {
        *error = "not enough memory";
        return false;
    }
    for (int32_t y = 0; y < picture->height; ++y)
        pack_samples(indexes.get() + static_cast<size_t>(y / repeat) * width,
                     width, picture->bit_depth,
                     picture->rows.get() + y * picture->row_bytes);
    return true;
}

// The message for a result code of the decoder.
std::string decode_failure(result_code result)
{
    if (result == RES_DIFFERENT_FILE)
        return "not a MAG picture";
    if (result == RES_EMPTY_FILE)
        return "empty file";
    return std::string("cannot be decoded (") + result_text(result) + ")";
}

// Decodes the MAG picture `input` and keeps it as an indexed picture.
bool decode_picture(const char *input, const options &opts,
                    indexed_picture *picture, std::string *error)
{
    FILE *in = host_open(input, "rb");
    if (in == nullptr) {
        *error = with_errno("cannot open it");
        return false;
    }
    FILE *raw = std::tmpfile();
    if (raw == nullptr) {
        *error = with_errno("cannot create a work file");
        std::fclose(in);
        return false;
    }
    bool ok = false;
    result_code result = mag_to_raw(in, raw, nullptr, nullptr, nullptr);
    mag_screen screen;
    if (result != RES_SUCCESS)
        *error = decode_failure(result);
    else if (std::fflush(raw) != 0 || std::ferror(raw) != 0)
        *error = "cannot write the work file of the decoded picture";
    else if (!read_mag_screen(in, &screen))
        *error = "cannot read the header again";
    else {
        std::rewind(raw);
        bool doubled = opts.double_lines &&
                       (screen.screen_mode & MAG_MODE_200_LINES) != 0;
        ok = index_pixels(raw, screen, doubled ? 2 : 1, picture, error);
    }
    std::fclose(raw);
    std::fclose(in);
    return ok;
}

bool convert(void *context, const char *input, const std::string &output_name,
             bool force)
{
    const options &opts = *static_cast<const options *>(context);
    indexed_picture picture;
    std::string error;
    if (!decode_picture(input, opts, &picture, &error)) {
        tool_error(PROGRAM, "%s: %s", input, error.c_str());
        return false;
    }
    png_layout layout = palette_layout(picture.width, picture.height,
                                       picture.bit_depth, picture.palette,
                                       picture.entries);
    return write_png_file(PROGRAM, output_name, force, layout,
                          picture.rows.get(), picture.row_bytes);
}

} // namespace

int main(int argc, char **argv)
{
    tool_command command;
    command.program = PROGRAM;
    command.usage = USAGE;
    options opts;
    return run_converter(argc, argv, &command, parse_own_option, &opts, "png",
                         convert);
}
