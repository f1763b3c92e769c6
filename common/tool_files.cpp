// SPDX-License-Identifier: MIT
#include "tool_files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "host.h"
#include "shown_names.h"

namespace {

// Where tool_error puts the messages of this thread: null for standard
// error, else the messages of the conversion the thread is running.
thread_local std::string *collected_messages = nullptr;

} // namespace

namespace {

// The name -o gave: the one output written directly when it is a device or
// a pipe.  Set once, while the command line is read.
const char *user_named_output = nullptr;

} // namespace

// An empty answer means that the way is clear. `replace` changes the answer for a plain file
// alone: a directory, link, device, pipe or socket stays an obstacle with --force too. open_output
// asks before it creates anything, and again after some failures.
std::string output_obstacle(const char *name, bool replace)
{
    switch (host_entry_kind_of(name)) {
    case ENTRY_NONE:
        return "";
    case ENTRY_FILE:
        return replace ? "" : "a file exists (use --force)";
    case ENTRY_DIRECTORY:
        return "a directory is in the way";
    case ENTRY_LINK:
        return "a link is in the way (an output never follows nor replaces one)";
    case ENTRY_DEVICE:
        return "a device is in the way";
    case ENTRY_PIPE:
        return "a pipe is in the way";
    case ENTRY_SOCKET:
        return "a socket is in the way";
    }
    return "something is in the way";
}

namespace {

const char TERMINAL_REFUSED[] =
    "is a terminal, and binary data is not written to one (redirect the output, or name a "
    "file with -o)";

// Both ways in, "-" for standard output and a device or pipe by name, fill the same pending
// output, so the caller can commit or discard it like one written beside its final name.
bool open_direct_output(const std::string &final_name, pending_output *output,
                        std::string *error)
{
    const bool standard = final_name == "-";
    const int begun = standard ? host_begin_standard_output(output)
                               : host_begin_direct_output(final_name.c_str(), output);
    if (begun != 0) {
        *error = with_errno("cannot open it");
        return false;
    }
    // The terminal test needs the opened stream, so by now there is an output to give up: it is
    // discarded before the refusal goes back, and the caller has nothing to clean up.
    if (host_is_terminal(output->stream)) {
        discard_output(output);
        *error = TERMINAL_REFUSED;
        return false;
    }
    return true;
}

} // namespace

// Chooses between two ways of writing: directly, for standard output or a device or pipe that -o
// named, and otherwise through a file beside the final name that commit_output puts in place. On
// false, `error` holds the reason.
bool open_output(const std::string &final_name, bool replace,
                 pending_output *output, std::string *error)
{
    // The comparison is by spelling with the -o value that parse_command stored. A name derived
    // from an input does not qualify, so a pipe that happens to have that name is reported as an
    // obstacle instead of being written to.
    const bool named = user_named_output != nullptr && final_name == user_named_output;
    if (final_name == "-" || (named && host_writes_directly(final_name.c_str())))
        return open_direct_output(final_name, output, error);
    *error = output_obstacle(final_name.c_str(), replace);
    if (!error->empty())
        return false;
    // The look above and this call are separate steps, so something may take the name in between.
    // For EISDIR and EEXIST the name is therefore looked at again, to say what is there now.
    if (host_begin_output(final_name.c_str(), output) != 0) {
        *error = errno == EPERM ? std::string("another user's file is in the way")
                 : errno == EISDIR || errno == EEXIST
                     ? output_obstacle(final_name.c_str(), replace)
                     : with_errno("cannot create a file beside it");
        // The second look can come back empty, for instance when the obstacle is gone again. A
        // failure must still carry a reason, so the general one is put in.
        if (error->empty())
            *error = with_errno("cannot create a file beside it");
        return false;
    }
    return true;
}

bool commit_output(pending_output *output, bool replace, std::string *error)
{
    // Copied before the commit, so that the messages below do not depend on what the commit leaves
    // in `output`.
    const std::string name = output->final_name;
    // Without --force the name must still be free; with it, only a plain
    // file of that name is replaced, in one step.
    if (host_commit_output(output, replace ? OUTPUT_REPLACES_FILE : OUTPUT_KEEPS_EXISTING) == 0)
        return true;
    // EEXIST means that the name was taken after open_output looked. With --force and a directory
    // there, the message reads "cannot give it its name (a directory is in the way now)"; without
    // --force it speaks of a file, whatever the entry is.
    if (errno == EEXIST) {
        const std::string obstacle = output_obstacle(name.c_str(), replace);
        *error = "cannot give it its name (" +
                 (obstacle.empty() || !replace ? std::string("a file of that name appeared meanwhile")
                                               : obstacle + " now") +
                 ")";
    } else {
        *error = with_errno("cannot write it");
    }
    return false;
}

void discard_output(pending_output *output)
{
    host_discard_output(output);
}

// Only a dot after the first character of the last component starts an extension. "A.B.mag" gives
// "A.B"; "a.d/pic" stays whole, as its dot (1) lies before the component (4); ".rc" stays whole,
// as its dot is the first character.
std::string strip_extension(const std::string &name)
{
    size_t separator = name.find_last_of("/\\");
    size_t component = separator == std::string::npos ? 0 : separator + 1;
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot < component + 1)
        return name;
    return name.substr(0, dot);
}

// A name without an extension gets one appended: "pic" with "png" gives "pic.png", and "pic.mag"
// gives the same.
std::string replace_extension(const std::string &name, const char *ext)
{
    return strip_extension(name) + "." + ext;
}

// Both separators count on every platform. A path that ends in a separator gives an empty name.
std::string file_name_of(const char *path)
{
    const std::string name(path);
    const size_t separator = name.find_last_of("/\\");
    return separator == std::string::npos ? name : name.substr(separator + 1);
}

FILE *standard_input()
{
    // Has to come before the first read: a text-mode stream on Windows would translate line ends
    // and so alter binary data.
    host_binary_mode(stdin);
    return stdin;
}

bool read_standard_input(std::vector<uint8_t> *bytes, std::string *error)
{
    return read_rest_of_stream(standard_input(), bytes, error);
}

// Appends to `bytes`, keeping what the caller already read from the stream. After a failure the
// bytes that arrived before it are still there, so the return value must be checked.
bool read_rest_of_stream(FILE *in, std::vector<uint8_t> *bytes, std::string *error)
{
    uint8_t buffer[65536];
    // Growing the vector can throw std::bad_alloc; step_with_memory turns that into false, which
    // becomes an ordinary error text here.
    const bool ran = step_with_memory([&] {
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0)
            bytes->insert(bytes->end(), buffer, buffer + got);
    });
    if (!ran) {
        *error = "not enough memory";
        return false;
    }
    // fread gives 0 both at the end of the input and on a read error, so only this test tells a
    // complete input from one cut short.
    if (std::ferror(in)) {
        *error = with_errno("cannot read it");
        return false;
    }
    return true;
}

// Reads errno at the time of the call, so it belongs directly after the call that failed, before
// anything else can change errno.
std::string with_errno(const char *what)
{
    return std::string(what) + " (" + std::strerror(errno) + ")";
}

// Formats the whole message first and then writes it as one line, either to standard error or to
// the messages of the conversion that this thread is running.
void tool_error(const char *program, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring call uses up its argument list, so it gets a copy and the original remains for
    // the call that writes the text.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    // One byte more than the text, for the terminator that vsnprintf writes; pop_back takes it off
    // again. A text of 5 bytes gets 6, then 5. A negative length (a formatting error) counts as 0
    // and gives an empty message.
    std::string message(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
    std::vsnprintf(message.data(), message.size(), format, args);
    va_end(args);
    message.pop_back();
    // The formats hold no control byte: those in the message come from the
    // names (and option values) it quotes, and are shown, not acted on.
    const std::string line = std::string(program) + ": " + shown_name(message) + "\n";
    if (collected_messages == nullptr)
        con_write_error_utf8(line);
    else
        *collected_messages += line;
}

void print_version(const char *program)
{
    std::printf("%s (Quoralen tool set) %s\n", program, QUORALEN_VERSION);
}

// Accepts a whole decimal number within `min` to `max`, both included. `number` is written only on
// success, so a default in it survives a refusal.
bool parse_number(const char *text, long min, long max, long *number)
{
    // strtol would skip leading blanks and take a plus sign; this test refuses " 5" and "+5" while
    // "-5" passes. An empty text fails here too.
    bool digit_first = (text[0] >= '0' && text[0] <= '9') ||
                       (text[0] == '-' && text[1] >= '0' && text[1] <= '9');
    if (!digit_first)
        return false;
    char *end = nullptr;
    // strtol reports overflow through errno but does not clear it on success, so an old value
    // would make a good number fail.
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < min || value > max)
        return false;
    *number = value;
    return true;
}

namespace {

// The rows of the options every tool has, around the tool's own.
std::vector<tool_option> all_options(tool_command *command, bool *help, bool *version)
{
    // The rows point into `command` and at the caller's two flags, so reading the options fills
    // these directly. They must outlive the rows.
    std::vector<tool_option> rows;
    if (command->output_help != nullptr)
        rows.push_back(text_option("output", 'o', "FILE", command->output_help, &command->output));
    if (command->batches)
        rows.push_back(text_option("output-dir", 'O', "DIR",
                                   "write every output into the directory DIR, under its "
                                   "input's name (without the input's directory)",
                                   &command->output_dir));
    rows.insert(rows.end(), command->options.begin(), command->options.end());
    if (command->batches) {
        // The least value is 1, so a user cannot ask for 0; run_converter takes a `jobs` that is
        // not above 0 as one for each processor.
        rows.push_back(number_option("jobs", 'j', "N", 1, MOST_JOBS,
                                     "convert N inputs at once (default: one for each "
                                     "processor)",
                                     &command->jobs));
        rows.push_back(flag_option("quiet", 'q',
                                   "no progress lines (shown for several inputs when "
                                   "standard error is a terminal)",
                                   &command->quiet));
    }
    if (command->writes_files)
        rows.push_back(flag_option("force", 'f', "replace output files that exist",
                                   &command->force));
    rows.push_back(flag_option("help", 'h', "show this text", help));
    rows.push_back(flag_option("version", 'V', "show the version", version));
    return rows;
}

// The refusals of a command line read, each with its message; false when
// there was one.
bool inputs_make_sense(const tool_command &command)
{
    // The checks stop at the first refusal, so one message is printed for one command line.
    const char *program = command.program;
    if (command.inputs.empty()) {
        tool_error(program, "no input given (--help tells how to use it)");
        return false;
    }
    if (std::count_if(command.inputs.begin(), command.inputs.end(),
                      [](const char *input) { return std::strcmp(input, "-") == 0; }) > 1) {
        tool_error(program, "standard input (-) is given twice; it can be read only once");
        return false;
    }
    if (command.output != nullptr && command.output_dir != nullptr) {
        tool_error(program, "-o and --output-dir exclude each other");
        return false;
    }
    // A tool that does not set `one_output_name` passes here with -o and several inputs; in
    // run_converter, refuse_shared_outputs then refuses them, as all get the same output name.
    if (command.one_output_name && command.output != nullptr && command.inputs.size() > 1) {
        tool_error(program, "-o names one output: give one input with it");
        return false;
    }
    if (command.output_dir != nullptr && host_entry_kind_of(command.output_dir) != ENTRY_DIRECTORY &&
        !(host_entry_kind_of(command.output_dir) == ENTRY_LINK &&
          host_file_size(command.output_dir) >= 0)) {
        tool_error(program, "%s: no such directory (--output-dir writes into one that exists)",
                   command.output_dir);
        return false;
    }
    return true;
}

} // namespace

// PARSE_DONE means that the help or version was printed and nothing is left to do. Both are
// handled before the inputs are checked, so --help works without an input; given together, help
// wins.
parse_outcome parse_command(int argc, char **argv, tool_command *command)
{
    bool help = false, version = false;
    option_outcome read = OPTIONS_WRONG;
    std::string usage;
    const bool ran = step_with_memory([&] {
        const std::vector<tool_option> rows = all_options(command, &help, &version);
        read = read_options(command->program, argc, argv, rows, &command->inputs);
        // The text is built inside the step because it needs `rows`, which ends with it, and
        // because building it can run out of memory as well.
        if (read == OPTIONS_READ && help)
            usage = help_text(command->summary, rows, command->details);
    });
    if (!ran || read != OPTIONS_READ)
        return PARSE_FAILED;
    if (help) {
        std::fputs(usage.c_str(), stdout);
        return PARSE_DONE;
    }
    if (version) {
        print_version(command->program);
        return PARSE_DONE;
    }
    if (!inputs_make_sense(*command))
        return PARSE_FAILED;
    // Stored only for a command line that passed every check, and null without -o. open_output
    // depends on it, so this must precede the first output.
    user_named_output = command->output;
    return PARSE_RUN;
}

// With "pics/A.mag" and "png" the name is "pics/A.png", or "out/A.png" when the output directory
// is "out" or "out/". Inputs from different directories can thus get one name, which
// refuse_shared_outputs looks for.
bool derived_output_name(const tool_command &command, const char *input, const char *ext,
                         std::string *name)
{
    if (std::strcmp(input, "-") == 0) {
        tool_error(command.program, "standard input has no name to give its output: name the "
                                    "output with -o (- for standard output)");
        return false;
    }
    if (command.output_dir == nullptr) {
        *name = replace_extension(input, ext);
        return true;
    }
    std::string directory = command.output_dir;
    if (!directory.empty() && !host_separates(directory.back()))
        directory += '/';
    *name = directory + replace_extension(file_name_of(input), ext);
    return true;
}

// The index keeps a pointer to `inputs`, so the vector must outlive it. emplace leaves an existing
// entry alone: for an input given twice, or under two names, the lowest position stays.
void index_inputs(const std::vector<const char *> &inputs, input_index *index)
{
    index->inputs = &inputs;
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (std::strcmp(inputs[i], "-") == 0)
            continue;   // standard input: no file of any name
        index->by_name.emplace(inputs[i], i);
        host_file_id id;
        // An input whose identity cannot be had is still found by its spelling; its own conversion
        // reports what is wrong with it.
        if (host_file_identity(inputs[i], &id) == 0)
            index->by_identity.emplace(id, i);
    }
}

// Returns true, with the message printed, when the output is one of the inputs, by spelling or by
// identity. For inputs "a.mag" and "./b.mag", the output "b.mag" matches no spelling but has the
// identity of the second.
bool refuse_own_input(const char *program, const std::string &output_name,
                      const input_index &inputs)
{
    if (output_name == "-")
        return false;   // standard output
    // The number of inputs stands for "no match". Of the two lookups the lower position wins, so
    // the message names the earliest input concerned.
    size_t first = inputs.inputs->size();
    const auto named = inputs.by_name.find(output_name);
    if (named != inputs.by_name.end())
        first = named->second;
    host_file_id id;
    if (host_file_identity(output_name.c_str(), &id) == 0) {
        const auto same = inputs.by_identity.find(id);
        if (same != inputs.by_identity.end() && same->second < first)
            first = same->second;
    }
    if (first == inputs.inputs->size())
        return false;
    tool_error(program, "%s: is the input %s; an output never replaces its input",
               output_name.c_str(), (*inputs.inputs)[first]);
    return true;
}

// Builds an index for this one question, which looks up every input. Where many outputs are
// checked, one index should be built and passed to the other form, as run_converter does.
bool refuse_own_input(const char *program, const std::string &output_name,
                      const std::vector<const char *> &inputs)
{
    input_index index;
    index_inputs(inputs, &index);
    return refuse_own_input(program, output_name, index);
}

namespace {

// Where a name puts its file: the directory (as the file it is, when it
// exists, else as spelt) and the name in it.
struct output_place {
    bool directory_found = false;
    host_file_id directory;
    std::string directory_name;
    std::string file_name;

    // Orders places for the map in refuse_shared_outputs; two places that order neither way count
    // as the same file. For directories that were found the spelling is left out, so "out/A.png"
    // and "./out/A.png" are equal.
    bool operator<(const output_place &other) const
    {
        if (directory_found != other.directory_found)
            return directory_found < other.directory_found;
        if (directory_found && !(directory == other.directory))
            return directory < other.directory;
        if (!directory_found && directory_name != other.directory_name)
            return directory_name < other.directory_name;
        return file_name < other.file_name;
    }
};

// The place of `name`; `directories` keeps the identity of each directory
// looked at (-1 in the device: there is none).
output_place place_of(const std::string &name, std::map<std::string, host_file_id> *directories)
{
    output_place place;
    const size_t separator = name.find_last_of("/\\");
    // The separator stays on the directory, so "/A.png" gives "/" and not an empty name. A bare
    // name belongs to ".", which makes "A.png" and "./A.png" the same place.
    place.directory_name = separator == std::string::npos ? "." : name.substr(0, separator + 1);
    place.file_name = separator == std::string::npos ? name : name.substr(separator + 1);
    // Each spelling of a directory is looked up once, failures included, so a thousand outputs in
    // one directory cost one question to the host.
    auto known = directories->find(place.directory_name);
    if (known == directories->end()) {
        host_file_id id;
        if (host_file_identity(place.directory_name.c_str(), &id) != 0)
            id.device = UINT64_MAX;
        known = directories->emplace(place.directory_name, id).first;
    }
    place.directory_found = known->second.device != UINT64_MAX;
    place.directory = known->second;
    return place;
}

} // namespace

// `outputs[i]` must be the output of `inputs[i]`. Comparing directories by identity finds clashes
// even before any output exists. Two inputs with "-o -" are refused here as well, since both have
// the name "-".
bool refuse_shared_outputs(const char *program, const std::vector<const char *> &inputs,
                           const std::vector<std::string> &outputs)
{
    std::map<output_place, size_t> first_of;
    std::map<std::string, host_file_id> directories;
    bool shared = false;
    // Goes on after a clash so that one run shows them all; each later output is reported against
    // the first that took the place.
    for (size_t i = 0; i < outputs.size(); ++i) {
        const auto found = first_of.emplace(place_of(outputs[i], &directories), i);
        if (found.second)
            continue;
        const size_t first = found.first->second;
        if (outputs[first] == outputs[i])
            tool_error(program, "%s: the output of both %s and %s; nothing is converted",
                       outputs[first].c_str(), inputs[first], inputs[i]);
        else
            tool_error(program, "%s: the output of both %s and %s (as %s); nothing is converted",
                       outputs[first].c_str(), inputs[first], inputs[i], outputs[i].c_str());
        shared = true;
    }
    return shared;
}

namespace {

// One input's conversion: its messages and its outcome, handed from the
// worker that runs it to the thread that prints.
struct conversion {
    const char *input = nullptr;
    std::string output_name;
    std::string messages;
    bool converted = false;
    bool short_of_memory = false;   // memory ran short on the way
    // Set last, under the queue's lock. Until then the thread that prints must leave the messages
    // and the outcome alone.
    bool done = false;
};

// What the workers of one run share: the next conversion to take, and the
// lock and signal under which a finished one is handed over.
struct conversion_queue {
    const tool_command *command = nullptr;
    const input_index *inputs = nullptr;
    void *context = nullptr;
    convert_one convert = nullptr;
    std::vector<conversion> *conversions = nullptr;
    // Counted without the lock; the lock is for the results in `conversions`. That vector must
    // keep its size while workers run, as they hold pointers to its elements.
    std::atomic<size_t> next{0};
    std::mutex lock;
    std::condition_variable finished;
};

// Memory that runs short in a conversion fails that conversion, on any
// thread; its objects (an output not yet complete) are gone by then.
void run_conversion(conversion_queue *queue, conversion *c)
{
    // Filled without the lock while the conversion runs, and swapped in under it at the end, so
    // long conversions do not hold each other up.
    std::string messages;
    bool converted = false;
    const bool ran = step_with_memory([&] {
        collected_messages = &messages;
        converted =
            !refuse_own_input(queue->command->program, c->output_name, *queue->inputs) &&
            queue->convert(queue->context, c->input, c->output_name, queue->command->force);
    });
    // Reached also when memory ran short. The pointer names a local string, and this thread may
    // report errors of its own later, so it must not stay set.
    collected_messages = nullptr;
    std::lock_guard<std::mutex> hold(queue->lock);
    c->messages.swap(messages);
    c->converted = ran && converted;
    c->short_of_memory = !ran;
    c->done = true;
    queue->finished.notify_all();
}

void work(conversion_queue *queue)
{
    for (;;) {
        // Each position goes to exactly one worker. The counter runs past the end by one for each
        // worker: with 3 conversions and 2 workers it stops at 5.
        const size_t i = queue->next.fetch_add(1);
        if (i >= queue->conversions->size())
            return;
        run_conversion(queue, &(*queue->conversions)[i]);
    }
}

// Waits for every conversion in input order, printing its messages as soon
// as all before it are printed; EXIT_FAILED when one failed.
int print_in_order(conversion_queue *queue)
{
    const tool_command &command = *queue->command;
    const size_t count = queue->conversions->size();
    const bool progress = count > 1 && !command.quiet && host_is_terminal(stderr);
    int status = EXIT_OK;
    size_t n = 0;
    for (conversion &c : *queue->conversions) {
        std::unique_lock<std::mutex> hold(queue->lock);
        // Checks `done` before sleeping, so a conversion that finished earlier, or ran on this
        // very thread, does not need its signal.
        queue->finished.wait(hold, [&c] { return c.done; });
        // The names are UTF-8, as in every message (a Windows console shows
        // their characters).
        if (progress)
            con_write_error_utf8("[" + std::to_string(++n) + "/" + std::to_string(count) + "] " +
                                 shown_name(c.input) + "\n");
        con_write_error_utf8(c.messages);
        // The worker only noted the shortage; the message is made here, where no collection is
        // active, and goes straight to standard error.
        if (c.short_of_memory)
            tool_error(queue->command->program, "%s: not enough memory", c.input);
        // Swapping with an empty string gives the memory back at once, so a long run does not keep
        // the messages already printed.
        std::string().swap(c.messages);
        if (!c.converted)
            status = EXIT_FAILED;
    }
    return status;
}

} // namespace

// Runs a whole converter: reads the command line, names every output, refuses clashes, then lets
// workers convert while this thread prints in input order. A usage error returns before any
// conversion starts; a failed conversion does not stop the others.
int run_converter(int argc, char **argv, tool_command *command, void *context,
                  const char *ext, convert_one convert)
{
    // Must be set before parse_command, which offers --output-dir, --jobs and --quiet only to a
    // command that batches.
    command->batches = true;
    host_keep_freed_memory();
    parse_outcome outcome = parse_command(argc, argv, command);
    if (outcome != PARSE_RUN)
        return outcome == PARSE_DONE ? EXIT_OK : EXIT_USAGE;
    std::vector<conversion> conversions(command->inputs.size());
    std::vector<std::string> outputs;
    for (size_t i = 0; i < conversions.size(); ++i) {
        conversions[i].input = command->inputs[i];
        if (command->output != nullptr)
            conversions[i].output_name = command->output;
        else if (!derived_output_name(*command, command->inputs[i], ext,
                                      &conversions[i].output_name))
            return EXIT_USAGE;
        outputs.push_back(conversions[i].output_name);
    }
    if (refuse_shared_outputs(command->program, command->inputs, outputs))
        return EXIT_USAGE;
    std::vector<std::string>().swap(outputs);

    input_index inputs;
    index_inputs(command->inputs, &inputs);
    conversion_queue queue;
    queue.command = command;
    queue.inputs = &inputs;
    queue.context = context;
    queue.convert = convert;
    queue.conversions = &conversions;
    const size_t jobs = static_cast<size_t>(command->jobs > 0 ? command->jobs : host_cpu_count());
    // Where the system starts fewer threads, the conversions go on with
    // those it started, or on this thread alone.
    std::vector<std::thread> workers;
    // Not more threads than inputs: 2 inputs with 8 jobs start 2. A single input or a single job
    // runs on this thread.
    if (jobs > 1 && conversions.size() > 1)
        for (size_t i = 0; i < jobs && i < conversions.size(); ++i)
            if (!host_start_thread(&workers, [&queue] { work(&queue); }))
                break;
    // Everything is converted before printing starts in this case, so messages and progress lines
    // appear only at the end.
    if (workers.empty())
        work(&queue);
    const int status = print_in_order(&queue);
    // All results are in by now, but a worker may still be fetching its last position from
    // `queue`, a local object; joining keeps it alive until they have returned.
    for (std::thread &worker : workers)
        worker.join();
    return status;
}
