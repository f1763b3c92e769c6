// SPDX-License-Identifier: MIT
// maginfo: the facts of MAG files and the damage that their decoding meets,
// as text for people or as JSON lines for scripts.
#include <cstdio>
#include <cstring>

#include "host.h"
#include "info_output.h"
#include "picture_info.h"
#include "pixel_limit.h"
#include "tool_files.h"

namespace {

// Runs the command line tool: parse_command fills the options and the list of inputs, then each
// input goes through read_picture_info and comes out as text or JSON on standard output. A failing
// file does not stop the run; it sets the exit status, which no later file sets back.
const char PROGRAM[] = "maginfo";

const char SUMMARY[] =
    "Usage: maginfo [OPTION]... FILE...\n"
    "Tells of every MAG file its size, colours, screen mode, position, machine\n"
    "name and code, user name and comment (Shift-JIS, shown in UTF-8), file size,\n"
    "and the damage that decoding the whole picture meets.  A FILE of - is read\n"
    "from standard input.\n";

const char DETAILS[] =
    "Exit status: 0 when every file is a whole MAG picture, 1 when one is not MAG,\n"
    "cannot be read or is damaged, 2 for a wrong command line.\n";

// The option table holds pointers to these fields, so the values here stand unless parse_command
// overwrites them.
struct options {
    bool json = false;
    long max_pixels = DEFAULT_MAX_PIXELS;
};

} // namespace

int program_main(int argc, char **argv)
{
    tool_command command;
    command.program = PROGRAM;
    command.summary = SUMMARY;
    command.details = DETAILS;
    command.writes_files = false;
    command.one_output_name = false;
    options opts;
    command.options = {
        flag_option("json", 0,
                    "one JSON object a line for each file, with the keys file (in UTF-8), "
                    "file_hex (its bytes in hexadecimal), width, height, colours, "
                    "screen_mode, lines_200, x_start, y_start, machine, user, comment, "
                    "machine_code, machine_flags, file_size, damage (its counts, {} when "
                    "whole) and error (for a file that is not MAG)",
                    &opts.json),
        max_pixels_option("decode no picture whose header claims more than N pixels (default "
                          "67108864): tell its facts alone, with an error",
                          &opts.max_pixels),
    };
    const parse_outcome outcome = parse_command(argc, argv, &command);
    if (outcome != PARSE_RUN)
        return outcome == PARSE_DONE ? EXIT_OK : EXIT_USAGE;
    int status = EXIT_OK;
    bool first = true;
    for (const char *name : command.inputs) {
        // Made anew for each input, so that no fact, flag or error of one file shows up in the
        // next.
        picture_info info;
        if (!read_picture_info(name, opts.max_pixels, &info))
            status = EXIT_FAILED;
        info.file = name;
        // A damaged picture that was decoded gets no message here: its damage stands in the
        // output, and the exit status alone marks it as failed.
        if (!info.decoded)
            tool_error(PROGRAM, "%s: %s", info.file.c_str(), info.error.c_str());
        // In text form a file that is not MAG prints nothing and leaves first as it is, so no
        // blank line comes before the first block.
        if (opts.json || info.is_mag) {
            const std::string out =
                opts.json ? info_json(info) : (first ? "" : "\n") + info_text(info);
            con_write_utf8(out);
            first = false;
        }
    }
    // Output may still sit in the buffer, so a full disk can show up as late as this flush; ferror
    // also catches a write that failed earlier.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        tool_error(PROGRAM, "%s", with_errno("cannot write the output").c_str());
        return EXIT_FAILED;
    }
    return status;
}
