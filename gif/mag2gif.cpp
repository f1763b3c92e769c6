// SPDX-License-Identifier: MIT
// mag2gif: MAG frames as one animated GIF, every frame with its own palette
// (a local colour table) and exactly the pixels that the library decodes.
// The frames go from the decoder to giflib line by line.
#include <cstring>
#include <memory>
#include <new>

#include "animated_gif.h"
#include "host.h"
#include "mag_input.h"
#include "mag_codec.h"
#include "picture_codecs.h"
#include "picture_messages.h"
#include "pixel_limit.h"
#include "tool_files.h"

namespace {

// Turns the MAG inputs of the command line into the frames of one GIF, whose output is committed
// only after the last frame and the GIF's end are written. program_main parses the options and
// calls write_animation, which opens the output and runs add_frame on each input in order.
// add_frame opens the input and checks its size, and put_frame decodes it and hands its lines to
// the GIF writer. The animation struct carries the output, the writer and the size set by the
// first frame from one input to the next. The first input that fails ends the run, and the output
// is discarded.
const char PROGRAM[] = "mag2gif";

const char SUMMARY[] =
    "Usage: mag2gif [OPTION]... FRAME.mag...\n"
    "Writes MAG pictures as the frames of one animated GIF, in the order given,\n"
    "each with its own palette and exactly its pixels.  A FRAME of - is read\n"
    "from standard input.\n";

const char DETAILS[] =
    "All frames must come out the same size.  Exit status: 0 when the GIF was\n"
    "written, 1 when it was not (nothing is left then), 2 for a wrong command\n"
    "line.\n";

const long DEFAULT_DELAY = 10;
// The largest value of the 16-bit delay field in a graphic control extension.
const long MOST_DELAY = 65535;

struct options {
    long delay = DEFAULT_DELAY;
    bool once = false;
    bool double_lines = false;
    bool salvage = false;
    long max_pixels = DEFAULT_MAX_PIXELS;
};

// The GIF being written and what every frame must match.
struct animation {
    const options *opts = nullptr;
    pending_output output;
    animated_gif gif;
    bool begun = false;
    int32_t width = 0, height = 0;   // of the frames as written
    // Borrowed from the command's inputs; it names the frame that set the size when a later one
    // differs.
    const char *first = nullptr;     // the first frame's name
};

// The frame whose facts have been read from `source`, decoded line by line
// into the GIF; the GIF is begun with the first frame.
bool put_frame(animation *a, mag_source *source, const mag_facts &facts, const char *input)
{
    mag_decoder decoder;
    const result_code begun = mag_decode_begin(&decoder, source, &facts, 0);
    // At least one byte is asked for, whatever the width; a failed allocation gives null and is
    // reported below, after any failure of the decoder itself.
    std::unique_ptr<uint8_t[]> indexes(new (std::nothrow) uint8_t[facts.width > 0 ? facts.width : 1]);
    if (begun != RES_SUCCESS || !indexes) {
        tool_error(PROGRAM, "%s: %s", input,
                   decode_failure(begun != RES_SUCCESS ? begun : result_code{RES_NO_MEMORY}).c_str());
        return false;
    }
    const bool doubled = a->opts->double_lines && (facts.screen_mode & MAG_MODE_200_LINES) != 0;
    const int repeat = doubled ? 2 : 1;
    // The height as written, so the size check sees doubled lines: with --double-lines a marked
    // frame of 4 lines counts as 8 and does not match an unmarked one of 4.
    const int32_t height = repeat * int32_t{facts.height};
    std::string error;
    if (!a->begun) {
        a->width = facts.width;
        a->height = height;
        a->first = input;
        if (!gif_begin(&a->gif, a->output.stream, a->width, a->height, !a->opts->once, &error)) {
            tool_error(PROGRAM, "%s: %s", a->output.final_name.c_str(), error.c_str());
            return false;
        }
        // Set only once gif_begin has succeeded; from here on the size is fixed for all later
        // frames.
        a->begun = true;
    } else if (facts.width != a->width || height != a->height) {
        tool_error(PROGRAM, "%s: makes a frame of %d x %d pixels, %s one of %d x %d", input,
                   facts.width, height, a->first, a->width, a->height);
        return false;
    }

    // At 8 colours the values 8 to 15 show entries 0 to 7.
    const int entries = facts.colours == 8 ? 8 : mag_stored_entries(facts.colours);
    // A damaged frame without --salvage is decoded to its end for the
    // damage report, but no more of it is put into the GIF.
    bool written = gif_begin_frame(&a->gif, facts.palette, entries, int(a->opts->delay), &error);
    for (int32_t y = 0; written && y < height; ++y) {
        if (y % repeat == 0) {
            mag_decode_line(&decoder, indexes.get());
            // The mask works because `entries` is a power of two: with 8 entries, index 13 & 7
            // becomes 5. It also keeps every index inside the frame's colour table.
            for (int32_t x = 0; x < facts.width; ++x)
                indexes[x] &= static_cast<uint8_t>(entries - 1);
        }
        // Lines decoded before any damage shows have already gone into the GIF; that does no harm,
        // since the frame then fails below and the caller discards the output.
        if (a->opts->salvage || !mag_damaged(decoder.damage))
            written = gif_put_line(&a->gif, indexes.get(), &error);
    }
    if (!written) {
        tool_error(PROGRAM, "%s: %s", a->output.final_name.c_str(), error.c_str());
        return false;
    }
    // Judged only after the loop, because damage can turn up in any line and the summary should
    // cover the whole frame.
    if (mag_damaged(decoder.damage)) {
        const std::string damage = damage_summary(decoder.damage);
        if (!a->opts->salvage) {
            tool_error(PROGRAM, "%s: damaged: %s; --salvage takes it anyway", input, damage.c_str());
            return false;
        }
        tool_error(PROGRAM, "warning: %s: damaged: %s", input, damage.c_str());
    }
    return true;
}

bool add_frame(animation *a, const char *input)
{
    // Owns the source and the facts that put_frame works on, so it has to live until that call
    // returns.
    mag_input frame;
    std::string error;
    // The order matters: the facts are there only after a successful open, and the pixel limit is
    // checked before put_frame allocates or decodes anything.
    if (!open_mag_input(input, &frame, &error) ||
        !within_max_pixels(frame.facts->width, frame.facts->height, a->opts->max_pixels, &error)) {
        tool_error(PROGRAM, "%s: %s", input, error.c_str());
        return false;
    }
    return put_frame(a, &frame.source, *frame.facts, input);
}

int write_animation(const tool_command &command, const options &opts)
{
    std::string output_name;
    if (command.output != nullptr)
        output_name = command.output;
    else if (!derived_output_name(command, command.inputs[0], "gif", &output_name))
        return EXIT_USAGE;
    // Comes before open_output, so that even --force cannot make the output replace one of the
    // frames.
    if (refuse_own_input(PROGRAM, output_name, command.inputs))
        return EXIT_FAILED;
    animation a;
    a.opts = &opts;
    std::string error;
    if (!open_output(output_name, command.force, &a.output, &error)) {
        tool_error(PROGRAM, "%s: %s", output_name.c_str(), error.c_str());
        return EXIT_FAILED;
    }
    for (const char *input : command.inputs)
        if (!add_frame(&a, input)) {
            // add_frame has already printed its message. The writer goes first because it still
            // holds the output's stream, and giflib writes to that stream while closing.
            gif_abandon(&a.gif);
            discard_output(&a.output);
            return EXIT_FAILED;
        }
    // gif_finish writes the last bytes, so the output is committed only when it succeeds. Neither
    // call has printed anything, so the message is printed here.
    if (!gif_finish(&a.gif, &error) || !commit_output(&a.output, command.force, &error)) {
        gif_abandon(&a.gif);
        discard_output(&a.output);
        tool_error(PROGRAM, "%s: %s", output_name.c_str(), error.c_str());
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

} // namespace

int program_main(int argc, char **argv)
{
    // Lives until the function returns, and so outlasts the GIF writer made inside
    // write_animation.
    picture_codecs codecs(PROGRAM);
    if (!codecs.ready)
        return EXIT_FAILED;
    tool_command command;
    command.program = PROGRAM;
    command.summary = SUMMARY;
    command.details = DETAILS;
    command.output_help = "name of the GIF file (- for standard output); default: the first "
                          "frame's name with the extension .gif";
    command.one_output_name = false;
    options opts;
    // The options hold pointers into `opts`, which keeps its defaults for those not given. The
    // range of --delay is what lets put_frame narrow it to int and the GIF store it in 16 bits.
    command.options = {
        number_option("delay", 0, "CS", 0, MOST_DELAY,
                      "show every frame CS hundredths of a second (0 to 65535; default 10)",
                      &opts.delay),
        flag_option("once", 0, "play the frames once (default: repeat forever)", &opts.once),
        flag_option("double-lines", 'd',
                    "write every line twice for pictures whose header marks them as "
                    "200-line pictures",
                    &opts.double_lines),
        flag_option("salvage", 0,
                    "take damaged frames anyway (a file cut short, flags or pixel data "
                    "missing), with a warning",
                    &opts.salvage),
        max_pixels_option("refuse frames whose header claims more than N pixels (default "
                          "67108864)",
                          &opts.max_pixels),
    };
    const parse_outcome outcome = parse_command(argc, argv, &command);
    if (outcome != PARSE_RUN)
        return outcome == PARSE_DONE ? EXIT_OK : EXIT_USAGE;
    return write_animation(command, opts);
}
