/*
 * Carries a command-line tool from its arguments to its exit status. run_converter has
 * parse_command fill a tool_command, then names an output for each input and hands both to the
 * tool's own convert function. The option helpers share one answer: 1 for an option taken, 0 for
 * one that is not theirs, -1 for an error already printed; they move the caller's index when a
 * value is an argument of its own. Output goes through a pending_output, begun by open_output and
 * ended by commit_output or discard_output, so the final name is given only at the commit.
 */
#include "tool_files.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "host.h"

// Failures are returned in *error, not printed, so the caller can put the file's name before them.
bool open_output(const std::string &final_name, bool replace,
                 pending_output *output, std::string *error)
{
    // This refuses early, before any work is done. It cannot settle the matter, as a file may
    // still appear before the commit, so commit_output looks at the name again.
    if (!replace && host_file_size(final_name.c_str()) >= 0) {
        *error = "exists already (--force replaces it)";
        return false;
    }
    // EISDIR and EEXIST mean that the name itself is in the way; other errors concern creating the
    // pending file next to it.
    if (host_begin_output(final_name.c_str(), output) != 0) {
        *error = errno == EISDIR || errno == EEXIST
                     ? with_errno("cannot replace it")
                     : with_errno("cannot create a file beside it");
        return false;
    }
    return true;
}

bool commit_output(pending_output *output, bool replace, std::string *error)
{
    // Without --force the name must still be free; with it, only a plain
    // file of that name is replaced, in one step.
    if (host_commit_output(output, replace ? OUTPUT_REPLACES_FILE : OUTPUT_KEEPS_EXISTING) == 0)
        return true;
    // Without `replace`, EEXIST means that a file took the name after open_output had found it
    // free.
    if (errno == EEXIST)
        *error = replace ? std::string("cannot give it its name (") + std::strerror(errno) + ")"
                         : std::string("cannot give it its name (a file of "
                                       "that name appeared meanwhile)");
    else
        *error = with_errno("cannot write it");
    return false;
}

void discard_output(pending_output *output)
{
    host_discard_output(output);
}

// Only a dot inside the last path component, and not as its first character, starts an extension.
// "a.b/pic" and "out/.mag" stay whole, while "pic.tar.mag" becomes "pic.tar". Both slashes
// separate components on every host.
std::string strip_extension(const std::string &name)
{
    size_t separator = name.find_last_of("/\\");
    size_t component = separator == std::string::npos ? 0 : separator + 1;
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot < component + 1)
        return name;
    return name.substr(0, dot);
}

// `ext` comes without its dot. A name with no extension gains one: "pic" and "png" give "pic.png".
std::string replace_extension(const std::string &name, const char *ext)
{
    return strip_extension(name) + "." + ext;
}

// Reads errno, so it has to be called before another call can change it.
std::string with_errno(const char *what)
{
    return std::string(what) + " (" + std::strerror(errno) + ")";
}

// Ends the line itself, so `format` carries no newline. Names and values typed by the user belong
// in the arguments, never in `format`, where a '%' would be taken as a conversion.
void tool_error(const char *program, const char *format, ...)
{
    std::fprintf(stderr, "%s: ", program);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

void print_version(const char *program)
{
    std::printf("%s (Quoralen tool set) %s\n", program, QUORALEN_VERSION);
}

// Takes "--output=x", "--output x", "-ox" and "-o x". *value points into argv and is not a copy;
// an empty value, as in "--output=", is accepted.
int option_value(const char *program, int argc, char **argv, int *index,
                 const char *long_name, char short_name, const char **value)
{
    const char *arg = argv[*index];
    size_t length = std::strlen(long_name);
    bool separate = false;
    if (arg[0] == '-' && arg[1] == '-' &&
        std::strncmp(arg + 2, long_name, length) == 0) {
        if (arg[2 + length] == '=') {
            *value = arg + 3 + length;
            return 1;
        }
        // "--outputs" also begins with the long name, but neither '=' nor the end follows it, so
        // it is left for others to claim.
        separate = arg[2 + length] == '\0';
    } else if (short_name != 0 && arg[0] == '-' && arg[1] == short_name) {
        if (arg[2] != '\0') {
            *value = arg + 2;
            return 1;
        }
        separate = true;
    }
    if (!separate)
        return 0;
    // Whatever comes next is the value, even if it starts with '-': "-o -f" names an output "-f".
    if (*index + 1 >= argc) {
        tool_error(program, "option %s needs a value", arg);
        return -1;
    }
    *index += 1;
    *value = argv[*index];
    return 1;
}

int number_option(const char *program, int argc, char **argv, int *index,
                  const char *long_name, char short_name, long min, long max,
                  long *number)
{
    const char *value = nullptr;
    int found = option_value(program, argc, argv, index, long_name, short_name,
                             &value);
    // Passes on both "not this option" and an error that option_value has already printed; *number
    // is set only when 1 is returned.
    if (found <= 0)
        return found;
    if (!parse_number(value, min, max, number)) {
        tool_error(program, "--%s wants a number from %ld to %ld, not \"%s\"",
                   long_name, min, max, value);
        return -1;
    }
    return 1;
}

bool is_flag(const char *arg, const char *long_name, char short_name)
{
    if (arg[0] == '-' && arg[1] == '-' && std::strcmp(arg + 2, long_name) == 0)
        return true;
    // A short_name of 0 means there is none. Without that test a lone "-" would match it by its
    // terminator, and arg[2] would be read past the end. Joined flags such as "-fh" do not match.
    return short_name != 0 && arg[0] == '-' && arg[1] == short_name &&
           arg[2] == '\0';
}

bool parse_number(const char *text, long min, long max, long *number)
{
    // strtol skips leading spaces and accepts a '+'; asking for a digit first, or a minus and a
    // digit, rules these out along with empty text.
    bool digit_first = (text[0] >= '0' && text[0] <= '9') ||
                       (text[0] == '-' && text[1] >= '0' && text[1] <= '9');
    if (!digit_first)
        return false;
    char *end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old error would make a good number
    // fail.
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < min || value > max)
        return false;
    *number = value;
    return true;
}

parse_outcome parse_command(int argc, char **argv, tool_command *command,
                            own_option own, void *context)
{
    const char *program = command->program;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        // A lone "-" is an input, as is everything after "--".
        if (options_end || arg[0] != '-' || arg[1] == '\0') {
            command->inputs.push_back(arg);
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            options_end = true;
            continue;
        }
        // Help and version end the parsing at once, so they need no input and later arguments are
        // not looked at.
        if (is_flag(arg, "help", 'h')) {
            std::fputs(command->usage, stdout);
            return PARSE_DONE;
        }
        if (is_flag(arg, "version", 'V')) {
            print_version(program);
            return PARSE_DONE;
        }
        if (is_flag(arg, "force", 'f')) {
            command->force = true;
            continue;
        }
        // The shared options are tried before the tool's own, so `own` cannot redefine them. It
        // gets &i because it may consume a value too.
        int found = option_value(program, argc, argv, &i, "output", 'o',
                                 &command->output);
        if (found == 0 && own != nullptr)
            found = own(context, program, argc, argv, &i);
        if (found < 0)
            return PARSE_FAILED;
        if (found == 0) {
            tool_error(program, "unknown option %s (--help lists the options)",
                       arg);
            return PARSE_FAILED;
        }
    }
    if (command->inputs.empty()) {
        tool_error(program, "no input given (--help tells how to use it)");
        return PARSE_FAILED;
    }
    // With several inputs each result would go to the same name.
    if (command->one_output_name && command->output != nullptr &&
        command->inputs.size() > 1) {
        tool_error(program, "-o names one output: give one input with it");
        return PARSE_FAILED;
    }
    return PARSE_RUN;
}

bool refuse_own_input(const char *program, const std::string &output_name,
                      const std::vector<const char *> &inputs)
{
    for (const char *input : inputs) {
        // Equal text is caught first, without asking the host; host_same_file then finds the same
        // file under another spelling.
        if (output_name != input && !host_same_file(output_name.c_str(), input))
            continue;
        tool_error(program, "%s: is the input %s; an output never replaces its input",
                   output_name.c_str(), input);
        return true;
    }
    return false;
}

int run_converter(int argc, char **argv, tool_command *command,
                  own_option own, void *context, const char *ext,
                  convert_one convert)
{
    parse_outcome outcome = parse_command(argc, argv, command, own, context);
    if (outcome != PARSE_RUN)
        return outcome == PARSE_DONE ? EXIT_OK : EXIT_USAGE;
    int status = EXIT_OK;
    // A failed input does not stop the rest: if the second of three fails, the third is still
    // converted and the status is EXIT_FAILED. The check for the input's own name comes first, so
    // `convert` is not called when it refuses, even with --force.
    for (const char *input : command->inputs) {
        std::string output_name = command->output != nullptr
            ? std::string(command->output)
            : replace_extension(input, ext);
        if (refuse_own_input(command->program, output_name, {input}) ||
            !convert(context, input, output_name, command->force))
            status = EXIT_FAILED;
    }
    return status;
}
