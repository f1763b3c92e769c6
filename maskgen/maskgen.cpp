// SPDX-License-Identifier: MIT
// maskgen: writes a mask data file for the compositor from a named
// transition or from black-and-white PNG frames, and turns a mask data file
// back into PNG frames.
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host.h"
#include "picture_codecs.h"
#include "png_files.h"
#include "tool_files.h"
#include "transitions.h"

namespace {

// Parses a single command line into a tool_command and an options struct, then runs one of three
// jobs chosen by the mode in the options. Making a transition and packing PNG pictures share one
// writer, write_mask_file, which pulls frame after frame through a callback with an untyped
// context. The reverse job loads the whole mask into memory and writes one PNG for each complete
// frame. The mode is set by an option handler during parsing, so the choice of job has to come
// after it. The jobs return an exit status: EXIT_USAGE for arguments that cannot be right,
// EXIT_FAILED for work that went wrong.
const char PROGRAM[] = "maskgen";
// The composite test runs quoralen right after maskgen without naming a mask file, so both
// programs must agree on this name. The help text of -o spells it out again.
const char DEFAULT_MASK_NAME[] = "quoralen.da2";

const char SUMMARY[] =
    "Usage: maskgen [OPTION]... TRANSITION\n"
    "  or:  maskgen [OPTION]... --from-png FRAME.png...\n"
    "  or:  maskgen [OPTION]... --to-png MASK.da2\n"
    "Writes a mask data file for quoralen: frames of 32000 bytes, one bit per\n"
    "pixel of a 640 x 400 frame, most significant bit first, 1 where the layer\n"
    "shows.  In a transition the first frame shows only the background and the\n"
    "last one only the layer.\n";

const char DETAILS_TAIL[] =
    "\n"
    "Exit status: 0 when everything was written, 1 after a failure,\n"
    "2 for a wrong command line.\n";

enum run_mode { MAKE_TRANSITION, FROM_PNG, TO_PNG };

// MAKE_TRANSITION as the starting mode also means "no mode option seen yet", which take_mode
// relies on. The other initial values are the defaults that program_main hands to the number
// options, and their help texts repeat them.
struct options {
    run_mode mode = MAKE_TRANSITION;
    int32_t frames = 16;
    transition_settings settings;
};

// The transitions and the exit statuses, after the options.
std::string details_text()
{
    std::string text = "Transitions:\n";
    for (int i = 0; i < TRANSITION_COUNT; ++i) {
        std::string name = TRANSITIONS[i].name;
        // Pads the name to a column of 18 characters, so "blinds-vertical" (15) gets 3 spaces. A
        // name must stay shorter than 18: at 18 the gap vanishes, and beyond that the unsigned
        // subtraction wraps to a huge length.
        text += "  " + name + std::string(18 - name.size(), ' ') +
                TRANSITIONS[i].description + "\n";
    }
    return text + DETAILS_TAIL;
}

// --from-png or --to-png, which exclude each other.
bool take_mode(const char *program, const tool_option &option, const char *)
{
    options *opts = static_cast<options *>(option.target);
    // A mode other than the starting one means that a mode option came earlier on the command
    // line.
    if (opts->mode != MAKE_TRANSITION) {
        tool_error(program, "--from-png and --to-png exclude each other");
        return false;
    }
    // One handler serves both options and tells them apart by the long name without its dashes.
    // The spelling must match the option table in program_main, since any other name selects
    // TO_PNG.
    opts->mode = std::strcmp(option.long_name, "from-png") == 0 ? FROM_PNG : TO_PNG;
    return true;
}

// Makes frame `k` of a mask data file; false with a message in `error`.
typedef bool (*frame_source)(const void *context, int32_t k, uint8_t *frame,
                             std::string *error);

// Writes the mask data file `name` of `frames` frames from `source`; the
// file appears only when it is complete.
bool write_mask_file(const std::string &name, bool force, int32_t frames,
                     frame_source source, const void *context)
{
    std::string error;
    pending_output output;
    if (!open_output(name, force, &output, &error)) {
        tool_error(PROGRAM, "%s: %s", name.c_str(), error.c_str());
        return false;
    }
    // One buffer serves all frames and is not cleared between them, so a source that returns true
    // must have set all of its bytes.
    uint8_t frame[MASK_FRAME_BYTES];
    for (int32_t k = 0; k < frames; ++k) {
        // The message is printed without the output's name because a source that fails names its
        // own input in `error`.
        if (!source(context, k, frame, &error)) {
            discard_output(&output);
            tool_error(PROGRAM, "%s", error.c_str());
            return false;
        }
        if (std::fwrite(frame, 1, sizeof frame, output.stream) != sizeof frame)
            break;   // the error shows when the file is committed
    }
    if (!commit_output(&output, force, &error)) {
        tool_error(PROGRAM, "%s: %s", name.c_str(), error.c_str());
        return false;
    }
    return true;
}

// The context that make_transition passes through write_mask_file to transition_frame. `order` is
// borrowed, so the array behind it must outlive the writing.
struct transition_run {
    const uint32_t *order;
    uint32_t span;
    int32_t frames;
};

// Fits mask_frame to the frame_source signature. It has no failure to report, so the error
// parameter stays unnamed and the result is true.
bool transition_frame(const void *context, int32_t k, uint8_t *frame, std::string *)
{
    const transition_run *run = static_cast<const transition_run *>(context);
    mask_frame(run->order, run->span, k, run->frames, frame);
    return true;
}

// Checks the arguments before it allocates or opens anything. The pixel table is computed once,
// and each frame is then derived from that table, the span and the frame's number.
int make_transition(const tool_command &command, const options &opts)
{
    if (command.inputs.size() != 1) {
        tool_error(PROGRAM, "give one transition (--help lists them)");
        return EXIT_USAGE;
    }
    int index = find_transition(command.inputs[0]);
    if (index < 0) {
        tool_error(PROGRAM, "no transition is called \"%s\" (--help lists "
                            "them)", command.inputs[0]);
        return EXIT_USAGE;
    }
    // One entry for each of the 256000 pixels, about 1 MB, so it is kept off the stack. With
    // nothrow a failed allocation gives null and ends in a message and an exit status instead of
    // an exception.
    std::unique_ptr<uint32_t[]> order(new (std::nothrow) uint32_t[MASK_PIXELS]);
    if (order == nullptr) {
        tool_error(PROGRAM, "not enough memory");
        return EXIT_FAILED;
    }
    transition_run run;
    run.order = order.get();
    // This call fills the table as well as returning the span, so it must come before the first
    // frame is made.
    run.span = transition_order(index, opts.settings, order.get());
    run.frames = opts.frames;
    const char *name = command.output != nullptr ? command.output
                                                 : DEFAULT_MASK_NAME;
    return write_mask_file(name, command.force, opts.frames, transition_frame,
                           &run)
               ? EXIT_OK
               : EXIT_FAILED;
}

// A picture of one mask frame's size, 640 x 400; asked of the PNG's header
// before any pixel is read.
bool mask_frame_size(const void *, int32_t width, int32_t height, std::string *error)
{
    if (width == MASK_WIDTH && height == MASK_HEIGHT)
        return true;
    *error = std::to_string(width) + " x " + std::to_string(height) +
             " pixels; a mask frame is 640 x 400";
    return false;
}

// The mask bits of a black-and-white 640 x 400 picture: white is 1 (layer),
// black 0 (background); any other pixel is refused.
bool frame_of_picture(const char *name, const rgba_picture &picture,
                      uint8_t *frame, std::string *error)
{
    // The loop below only sets bits for white pixels; black ones depend on this clearing.
    std::memset(frame, 0, MASK_FRAME_BYTES);
    for (int32_t p = 0; p < MASK_PIXELS; ++p) {
        const uint8_t *pixel = picture.pixels.get() + 4 * p;
        bool black = pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0;
        bool white = pixel[0] == 0xFF && pixel[1] == 0xFF && pixel[2] == 0xFF;
        // Alpha has to be 255 even for black and white, so a white pixel with alpha 127 is refused
        // too.
        if ((!black && !white) || pixel[3] != 0xFF) {
            char text[160];
            // Only the fixed text and its numbers go through the buffer. The name is joined on
            // afterwards, so a long path cannot be cut off.
            std::snprintf(text, sizeof text,
                          ": pixel (%d, %d) is neither black nor white "
                          "(red %u, green %u, blue %u, alpha %u)",
                          static_cast<int>(p % MASK_WIDTH),
                          static_cast<int>(p / MASK_WIDTH), pixel[0], pixel[1],
                          pixel[2], pixel[3]);
            *error = name + std::string(text);
            return false;
        }
        // Pixel (5, 3) has p = 3 * 640 + 5 = 1925: byte 240, the first of row 3, and bit 0x80 >> 5
        // = 0x04.
        if (white)
            frame[p / 8] = static_cast<uint8_t>(frame[p / 8] | 0x80 >> (p % 8));
    }
    return true;
}

// The context is the tool_command itself, and input k becomes frame k. The index stays in range
// because from_png passes the number of inputs as the number of frames.
bool png_frame(const void *context, int32_t k, uint8_t *frame, std::string *error)
{
    const char *name = static_cast<const tool_command *>(context)->inputs[k];
    rgba_picture picture;
    png_size_check check;
    check.takes = mask_frame_size;
    // The reader's messages do not carry the file's name, so it is put in front here;
    // frame_of_picture adds the name by itself.
    if (!read_png_file(name, check, &picture, error)) {
        *error = std::string(name) + ": " + *error;
        return false;
    }
    return frame_of_picture(name, picture, frame, error);
}

// Pictures are decoded one at a time as the writer asks for them. A bad picture late in the list
// therefore shows up after earlier frames were written, and write_mask_file then discards the
// pending output.
int from_png(const tool_command &command)
{
    const char *name = command.output != nullptr ? command.output
                                                 : DEFAULT_MASK_NAME;
    int32_t frames = static_cast<int32_t>(command.inputs.size());
    if (frames > MASK_MAX_FRAMES) {
        tool_error(PROGRAM, "%d frames are more than quoralen writes (%d)",
                   static_cast<int>(frames), static_cast<int>(MASK_MAX_FRAMES));
        return EXIT_USAGE;
    }
    return write_mask_file(name, command.force, frames, png_frame, &command)
               ? EXIT_OK
               : EXIT_FAILED;
}

// The whole file `name` in `bytes`; false with a message in `error`.
bool read_whole_file(const char *name, std::string *bytes, std::string *error)
{
    FILE *in = host_open(name, "rb");
    if (in == nullptr) {
        *error = with_errno("cannot open it");
        return false;
    }
    char buffer[65536];
    size_t got;
    // fread returns 0 at the end of the file and after an error alike; the ferror call below tells
    // them apart.
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        bytes->append(buffer, got);
    bool ok = std::ferror(in) == 0;
    if (!ok)
        *error = with_errno("cannot read it");
    // Closed after the message is made, because fclose may change errno.
    std::fclose(in);
    return ok;
}

int to_png(const tool_command &command)
{
    if (command.inputs.size() != 1) {
        tool_error(PROGRAM, "--to-png takes one mask data file");
        return EXIT_USAGE;
    }
    const char *mask_name = command.inputs[0];
    std::string mask, error;
    if (!read_whole_file(mask_name, &mask, &error)) {
        tool_error(PROGRAM, "%s: %s", mask_name, error.c_str());
        return EXIT_FAILED;
    }
    size_t frames = mask.size() / MASK_FRAME_BYTES;
    size_t rest = mask.size() % MASK_FRAME_BYTES;
    // The sizes go as text: MinGW-w64 checks formats against the Windows C
    // library's printf, which has no %zu.
    if (frames == 0) {
        tool_error(PROGRAM, "%s: holds no whole frame (%s bytes; a frame is "
                            "32000)", mask_name, std::to_string(mask.size()).c_str());
        return EXIT_FAILED;
    }
    // A remainder only causes a note: 32003 bytes give one frame and a rest of 3, and the run goes
    // on and can still end with EXIT_OK.
    if (rest != 0)
        tool_error(PROGRAM, "%s: the last %s bytes are no whole frame and "
                            "are left out", mask_name, std::to_string(rest).c_str());
    // Here -o is the beginning of the PNG names, not a file name. Without it "m.da2" gives "m" and
    // the frames are m-000.png, m-001.png and so on.
    std::string base = command.output != nullptr ? std::string(command.output)
                                                 : strip_extension(mask_name);
    // Wide enough for the largest index, so the padding below never gets a negative length: 1000
    // frames end at 999 and need 3 digits, 1001 frames need 4. `frames` is not zero here, so the
    // subtraction cannot wrap.
    size_t digits = std::max<size_t>(3, std::to_string(frames - 1).size());
    png_layout layout;
    layout.width = MASK_WIDTH;
    layout.height = MASK_HEIGHT;
    layout.color_type = PNG_COLOURS_GREY;
    layout.bit_depth = 1;
    std::vector<std::string> names;
    for (size_t k = 0; k < frames; ++k) {
        std::string number = std::to_string(k);
        names.push_back(base + "-" + std::string(digits - number.size(), '0') +
                        number + ".png");
        // Refused before anything is written, so that no frames are left
        // of a run that could not write them all.
        const std::string obstacle = output_obstacle(names.back().c_str(), command.force);
        if (!obstacle.empty()) {
            tool_error(PROGRAM, "%s: %s", names.back().c_str(), obstacle.c_str());
            return EXIT_FAILED;
        }
    }
    for (size_t k = 0; k < frames; ++k) {
        // A frame's rows are those of a 1-bit grey PNG: white is 1.
        const uint8_t *rows = reinterpret_cast<const uint8_t *>(mask.data()) +
                              k * MASK_FRAME_BYTES;
        if (!write_png_file(PROGRAM, names[k], command.force, layout, rows,
                            MASK_ROW_BYTES))
            return EXIT_FAILED;
    }
    return EXIT_OK;
}

} // namespace

int program_main(int argc, char **argv)
{
    // Set up before the command line is read, so a failure here ends the run even for --help.
    picture_codecs codecs(PROGRAM);
    if (!codecs.ready)
        return EXIT_FAILED;
    // command.details keeps only a pointer into this string, so it must live until parsing is
    // over.
    const std::string details = details_text();
    tool_command command;
    command.program = PROGRAM;
    command.summary = SUMMARY;
    command.details = details.c_str();
    command.output_help = "the mask data file (default quoralen.da2); with --to-png the "
                          "frames' NAME";
    command.one_output_name = false;
    options opts;
    // The number options store through pointers to long, while the settings have other types.
    // Starting from the defaults leaves them in force when an option is not given.
    long frames = opts.frames, size = opts.settings.size, seed = long(opts.settings.seed);
    command.options = {
        number_option("frames", 'n', "N", 2, MASK_MAX_FRAMES,
                      "frames of a transition, 2 to 4095 (default 16)", &frames),
        number_option("size", 's', "N", 1, MASK_WIDTH,
                      "slat width of the blinds, square side of the checkerboard, 1 to 640 "
                      "pixels (default 40)",
                      &size),
        number_option("seed", 0, "N", 0, LONG_MAX,
                      "the order of the random dissolve (default 1)", &seed),
        handled_option("from-png", 0, nullptr, false,
                       "the frames are the PNG pictures given, in order: 640 x 400, white "
                       "where the layer shows, black where the background does",
                       take_mode, &opts),
        handled_option("to-png", 0, nullptr, false,
                       "writes the frames of the mask data file MASK as PNG pictures "
                       "NAME-000.png, NAME-001.png ... (NAME: the mask's name without its "
                       "extension, or -o)",
                       take_mode, &opts),
    };
    parse_outcome outcome = parse_command(argc, argv, &command);
    // PARSE_DONE covers requests that need no further work, such as --help, and counts as success.
    // The remaining outcomes are wrong command lines.
    if (outcome != PARSE_RUN)
        return outcome == PARSE_DONE ? EXIT_OK : EXIT_USAGE;
    // The limits in the option table, 4095 frames and 640 pixels, fit int32_t, and the seed is
    // never negative, so these casts keep the values.
    opts.frames = static_cast<int32_t>(frames);
    opts.settings.size = static_cast<int32_t>(size);
    opts.settings.seed = static_cast<uint64_t>(seed);
    if (opts.mode == FROM_PNG)
        return from_png(command);
    if (opts.mode == TO_PNG)
        return to_png(command);
    return make_transition(command, opts);
}
