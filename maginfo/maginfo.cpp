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

const char PROGRAM[] = "maginfo";

const char USAGE[] =
    "Usage: maginfo [OPTION]... FILE...\n"
    "Tells of every MAG file its size, colours, screen mode, position, machine\n"
    "name and code, user name and comment (Shift-JIS, shown in UTF-8), file size,\n"
    "and the damage that decoding the whole picture meets.\n"
    "\n"
    "      --json     one JSON object a line for each file, with the keys file\n"
    "                 (in UTF-8), file_hex (its bytes in hexadecimal), width,\n"
    "                 height, colours, screen_mode, lines_200, x_start,\n"
    "                 y_start, machine, user, comment, machine_code,\n"
    "                 machine_flags, file_size, damage (its counts, {} when\n"
    "                 whole) and error (for a file that is not MAG)\n"
    "      --max-pixels=N\n"
    "                 decode no picture whose header claims more than N pixels\n"
    "                 (default 67108864): tell its facts alone, with an error\n"
    "  -h, --help     show this text\n"
    "  -V, --version  show the version\n"
    "\n"
    "Exit status: 0 when every file is a whole MAG picture, 1 when one is not MAG,\n"
    "cannot be read or is damaged, 2 for a wrong command line.\n";

struct options {
    bool json = false;
    long max_pixels = DEFAULT_MAX_PIXELS;
};

int parse_own_option(void *context, const char *program, int argc, char **argv, int *index)
{
    options *opts = static_cast<options *>(context);
    if (!is_flag(argv[*index], "json", 0))
        return max_pixels_option(program, argc, argv, index, &opts->max_pixels);
    opts->json = true;
    return 1;
}

} // namespace

int program_main(int argc, char **argv)
{
    tool_command command;
    command.program = PROGRAM;
    command.usage = USAGE;
    command.one_output_name = false;
    options opts;
    const parse_outcome outcome = parse_command(argc, argv, &command, parse_own_option, &opts);
    if (outcome != PARSE_RUN)
        return outcome == PARSE_DONE ? EXIT_OK : EXIT_USAGE;
    if (command.output != nullptr || command.force) {
        tool_error(PROGRAM, "writes no file: -o and -f have no use here");
        return EXIT_USAGE;
    }
    int status = EXIT_OK;
    bool first = true;
    for (const char *name : command.inputs) {
        picture_info info;
        if (!read_picture_info(name, opts.max_pixels, &info))
            status = EXIT_FAILED;
        if (!info.decoded)
            tool_error(PROGRAM, "%s: %s", name, info.error.c_str());
        if (opts.json || info.is_mag) {
            const std::string out =
                opts.json ? info_json(info) : (first ? "" : "\n") + info_text(info);
            std::fwrite(out.data(), 1, out.size(), stdout);
            first = false;
        }
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        tool_error(PROGRAM, "%s", with_errno("cannot write the output").c_str());
        return EXIT_FAILED;
    }
    return status;
}
