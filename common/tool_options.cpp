// SPDX-License-Identifier: MIT
#include "tool_options.h"

#include <getopt.h>

#include <cstring>
#include <new>

#include "tool_files.h"

namespace {

// The value getopt_long returns for an option without a short form.
const int LONG_ONLY = 256;

// Stores true whatever the target held before, so repeating the flag changes nothing and leaving
// it out keeps the caller's initial value. The target must be a bool, as flag_option's signature
// ensures.
bool set_flag(const char *, const tool_option &option, const char *)
{
    *static_cast<bool *>(option.target) = true;
    return true;
}

// The cast is sound only for a target that is a long, which number_option's parameter type
// guarantees. It also registers the value as required, so `value` is not null here.
bool set_number(const char *program, const tool_option &option, const char *value)
{
    if (parse_number(value, option.min, option.max, static_cast<long *>(option.target)))
        return true;
    tool_error(program, "--%s wants a number from %ld to %ld, not \"%s\"", option.long_name,
               option.min, option.max, value);
    return false;
}

// Keeps the pointer without copying, so the text must outlive its use; from read_all it points
// into argv.
bool set_text(const char *, const tool_option &option, const char *value)
{
    *static_cast<const char **>(option.target) = value;
    return true;
}

// "-s, --long=VALUE" as --help shows it, indented.
std::string option_names(const tool_option &option)
{
    // Both prefixes are six columns wide, so the long names line up with or without a short form.
    std::string names = option.short_name != 0 ? std::string("  -") + option.short_name + ", "
                                               : std::string("      ");
    names += std::string("--") + option.long_name;
    if (option.value_name != nullptr)
        names += option.value_optional ? std::string("[=") + option.value_name + "]"
                                       : std::string("=") + option.value_name;
    return names;
}

const size_t HELP_WIDTH = 79;
const size_t WIDEST_NAMES = 26;   // names wider start their help below them

// `words` wrapped into lines that begin at column `indent`, the first of
// them after `first` (shorter than indent) and the others after spaces.
std::string wrapped(const std::string &first, const char *words, size_t indent)
{
    // `indent` must be at least first.size(): the subtraction is unsigned and would wrap round to
    // an enormous padding. help_text checks this before passing names here.
    std::string text = first + std::string(indent - first.size(), ' ');
    size_t column = indent;
    bool line_empty = true;
    for (const char *at = words; *at != '\0';) {
        while (*at == ' ')
            ++at;
        const size_t length = std::strcspn(at, " ");
        // Only spaces were left. Stopping here keeps a separating space from being added at the
        // end of the line.
        if (length == 0)
            break;
        // The 1 is the space before the word: at column 70 a word of 8 letters ends at 79 and
        // stays, one of 9 moves down. A word too wide for any line is still placed, since an empty
        // line is never broken again.
        if (!line_empty && column + 1 + length > HELP_WIDTH) {
            text += "\n" + std::string(indent, ' ');
            column = indent;
            line_empty = true;
        }
        if (!line_empty) {
            text += ' ';
            ++column;
        }
        text.append(at, length);
        column += length;
        line_empty = false;
        at += length;
    }
    return text + "\n";
}

// The option whose getopt_long value is `value`, or null.
const tool_option *option_of(const std::vector<tool_option> &options, int value)
{
    // A long-only option is known by its position: the one at index 3 answers to 259, beyond the
    // range of a short option's character. read_all must number its table in the same way.
    for (size_t i = 0; i < options.size(); ++i)
        if ((options[i].short_name != 0 && options[i].short_name == value) ||
            (options[i].short_name == 0 && value == LONG_ONLY + static_cast<int>(i)))
            return &options[i];
    return nullptr;
}

// The message for an argument that getopt_long found wrong ('?' or ':').
void report_wrong(const char *program, const std::vector<tool_option> &options, int answer,
                  const char *arg)
{
    // getopt_long leaves the option's value in optopt when a known option lacks its value or was
    // given one it does not take, and 0 when a long name is unknown or ambiguous.
    const tool_option *option = option_of(options, optopt);
    const bool long_form = arg != nullptr && std::strncmp(arg, "--", 2) == 0;
    if (option != nullptr) {
        const std::string name = long_form ? std::string("--") + option->long_name
                                           : std::string("-") + option->short_name;
        if (answer == ':')
            tool_error(program, "option %s needs a value", name.c_str());
        else
            tool_error(program, "option %s takes no value", name.c_str());
        return;
    }
    // The optopt test covers an unknown letter inside a cluster such as -xq: optind has not moved
    // past it yet, so `arg` may be an earlier argument that begins with "--".
    if (!long_form || optopt != 0) {
        tool_error(program, "unknown option -%c (--help lists the options)", optopt);
        return;
    }
    const std::string typed(arg + 2, std::strcspn(arg + 2, "="));
    std::string matches;
    int count = 0;
    // getopt_long accepts unambiguous abbreviations, so several options sharing the typed
    // beginning mean ambiguity: --out fits both --output and --output-dir.
    for (const tool_option &candidate : options)
        if (std::strncmp(candidate.long_name, typed.c_str(), typed.size()) == 0) {
            matches += std::string(count++ == 0 ? "" : ", ") + "--" + candidate.long_name;
        }
    if (count > 1)
        tool_error(program, "option --%s is ambiguous (%s)", typed.c_str(), matches.c_str());
    else
        tool_error(program, "unknown option --%s (--help lists the options)", typed.c_str());
}

option_outcome read_all(const char *program, int argc, char **argv,
                        const std::vector<tool_option> &options,
                        std::vector<const char *> *operands)
{
    std::vector<struct option> table;
    // The leading colon makes a missing value come back as ':' instead of '?', which report_wrong
    // needs to tell the two mistakes apart.
    std::string shorts = ":";
    for (size_t i = 0; i < options.size(); ++i) {
        const tool_option &o = options[i];
        const int has_arg = o.value_name == nullptr ? no_argument
                            : o.value_optional      ? optional_argument
                                                    : required_argument;
        const int value = o.short_name != 0 ? o.short_name : LONG_ONLY + static_cast<int>(i);
        table.push_back({o.long_name, has_arg, nullptr, value});
        if (o.short_name != 0) {
            shorts += o.short_name;
            // An optional value gets no colon, so it can be given only as --long=VALUE; after the
            // short form the handler receives a null value.
            if (has_arg == required_argument)
                shorts += ':';
        }
    }
    // getopt_long finds the end of the table by this row of zeros.
    table.push_back({nullptr, 0, nullptr, 0});
    // Anew for every command line read: 0 starts getopt_long afresh, also
    // where it permuted an earlier argv.
    optind = 0;
    // Silences getopt_long's own messages; report_wrong prints them through tool_error instead.
    opterr = 0;
    for (;;) {
        const int answer = getopt_long(argc, argv, shorts.c_str(), table.data(), nullptr);
        if (answer == -1)
            break;
        if (answer == '?' || answer == ':') {
            report_wrong(program, options, answer, argv[optind - 1]);
            return OPTIONS_WRONG;
        }
        const tool_option *option = option_of(options, answer);
        // Handlers run in command-line order, so targets set before a failure keep their new
        // values.
        if (option == nullptr || !option->handle(program, *option, optarg))
            return OPTIONS_WRONG;
    }
    // By now getopt_long has normally moved the operands behind the options, keeping their order.
    // A lone "-" counts as an operand.
    for (int i = optind; i < argc; ++i)
        operands->push_back(argv[i]);
    return OPTIONS_READ;
}

} // namespace

tool_option flag_option(const char *long_name, char short_name, const char *help, bool *flag)
{
    return handled_option(long_name, short_name, nullptr, false, help, set_flag, flag);
}

tool_option number_option(const char *long_name, char short_name, const char *value_name,
                          long min, long max, const char *help, long *number)
{
    tool_option option = handled_option(long_name, short_name, value_name, false, help,
                                        set_number, number);
    option.min = min;
    option.max = max;
    return option;
}

tool_option text_option(const char *long_name, char short_name, const char *value_name,
                        const char *help, const char **text)
{
    return handled_option(long_name, short_name, value_name, false, help, set_text, text);
}

// Stores the pointers as given, so strings and target must stay valid while the option is in use.
tool_option handled_option(const char *long_name, char short_name, const char *value_name,
                           bool value_optional, const char *help, option_handler handle,
                           void *target)
{
    tool_option option;
    option.long_name = long_name;
    option.short_name = short_name;
    option.value_name = value_name;
    option.value_optional = value_optional;
    option.help = help;
    option.handle = handle;
    option.target = target;
    return option;
}

std::string help_text(const char *summary, const std::vector<tool_option> &options,
                      const char *details)
{
    size_t indent = 0;
    for (const tool_option &option : options) {
        const size_t width = option_names(option).size();
        // Overlong names do not widen the column for the rest. "  -o, --output=NAME" takes 19
        // columns, so if it is the widest counted, help starts at column 21.
        if (width <= WIDEST_NAMES && width > indent)
            indent = width;
    }
    indent += 2;
    std::string text = std::string(summary) + "\n";
    for (const tool_option &option : options) {
        const std::string names = option_names(option);
        text += names.size() + 2 <= indent ? wrapped(names, option.help, indent)
                                           : names + "\n" + wrapped("", option.help, indent);
    }
    // Details are appended as they stand, neither wrapped nor ended with a line break.
    if (details != nullptr && details[0] != '\0')
        text += std::string("\n") + details;
    return text;
}

option_outcome read_options(const char *program, int argc, char **argv,
                            const std::vector<tool_option> &options,
                            std::vector<const char *> *operands)
{
    // Running out of memory while building the table or storing operands becomes an ordinary
    // failure; `operands` may then be partly filled.
    try {
        return read_all(program, argc, argv, options, operands);
    } catch (const std::bad_alloc &) {
        tool_error(program, "not enough memory");
        return OPTIONS_WRONG;
    }
}
