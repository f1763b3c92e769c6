#include "tool_files.h"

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

bool open_output(const std::string &final_name, bool replace,
                 pending_output *output, std::string *error)
{
    if (!replace && host_file_size(final_name.c_str()) >= 0) {
        *error = "exists already (--force replaces it)";
        return false;
    }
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

std::string strip_extension(const std::string &name)
{
    size_t separator = name.find_last_of("/\\");
    size_t component = separator == std::string::npos ? 0 : separator + 1;
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot < component + 1)
        return name;
    return name.substr(0, dot);
}

std::string replace_extension(const std::string &name, const char *ext)
{
    return strip_extension(name) + "." + ext;
}

std::string with_errno(const char *what)
{
    return std::string(what) + " (" + std::strerror(errno) + ")";
}

void tool_error(const char *program, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    std::string message(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
    std::vsnprintf(message.data(), message.size(), format, args);
    va_end(args);
    message.pop_back();
    // The formats hold no control byte: those in the message come from the
    // names (and option values) it quotes, and are shown, not acted on.
    const std::string line = std::string(program) + ": " + shown_name(message) + "\n";
    if (collected_messages == nullptr)
        std::fputs(line.c_str(), stderr);
    else
        *collected_messages += line;
}

void print_version(const char *program)
{
    std::printf("%s (Quoralen tool set) %s\n", program, QUORALEN_VERSION);
}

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
    return short_name != 0 && arg[0] == '-' && arg[1] == short_name &&
           arg[2] == '\0';
}

bool parse_number(const char *text, long min, long max, long *number)
{
    bool digit_first = (text[0] >= '0' && text[0] <= '9') ||
                       (text[0] == '-' && text[1] >= '0' && text[1] <= '9');
    if (!digit_first)
        return false;
    char *end = nullptr;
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
        if (options_end || arg[0] != '-' || arg[1] == '\0') {
            command->inputs.push_back(arg);
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            options_end = true;
            continue;
        }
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
        int found = option_value(program, argc, argv, &i, "output", 'o',
                                 &command->output);
        if (found == 0 && command->takes_jobs)
            found = number_option(program, argc, argv, &i, "jobs", 'j', 1, MOST_JOBS,
                                  &command->jobs);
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
    if (command->one_output_name && command->output != nullptr &&
        command->inputs.size() > 1) {
        tool_error(program, "-o names one output: give one input with it");
        return PARSE_FAILED;
    }
    return PARSE_RUN;
}

void index_inputs(const std::vector<const char *> &inputs, input_index *index)
{
    index->inputs = &inputs;
    for (size_t i = 0; i < inputs.size(); ++i) {
        index->by_name.emplace(inputs[i], i);
        host_file_id id;
        if (host_file_identity(inputs[i], &id) == 0)
            index->by_identity.emplace(id, i);
    }
}

bool refuse_own_input(const char *program, const std::string &output_name,
                      const input_index &inputs)
{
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
    place.directory_name = separator == std::string::npos ? "." : name.substr(0, separator + 1);
    place.file_name = separator == std::string::npos ? name : name.substr(separator + 1);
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

bool refuse_shared_outputs(const char *program, const std::vector<const char *> &inputs,
                           const std::vector<std::string> &outputs)
{
    std::map<output_place, size_t> first_of;
    std::map<std::string, host_file_id> directories;
    bool shared = false;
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
    std::atomic<size_t> next{0};
    std::mutex lock;
    std::condition_variable finished;
};

// Memory that runs short in a conversion fails that conversion, on any
// thread; its objects (an output not yet complete) are gone by then.
void run_conversion(conversion_queue *queue, conversion *c)
{
    std::string messages;
    bool converted = false;
    const bool ran = step_with_memory([&] {
        collected_messages = &messages;
        converted =
            !refuse_own_input(queue->command->program, c->output_name, *queue->inputs) &&
            queue->convert(queue->context, c->input, c->output_name, queue->command->force);
    });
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
    int status = EXIT_OK;
    for (conversion &c : *queue->conversions) {
        std::unique_lock<std::mutex> hold(queue->lock);
        queue->finished.wait(hold, [&c] { return c.done; });
        std::fputs(c.messages.c_str(), stderr);
        if (c.short_of_memory)
            std::fprintf(stderr, "%s: %s: not enough memory\n", queue->command->program,
                         c.input);
        std::string().swap(c.messages);
        if (!c.converted)
            status = EXIT_FAILED;
    }
    return status;
}

} // namespace

int run_converter(int argc, char **argv, tool_command *command,
                  own_option own, void *context, const char *ext,
                  convert_one convert)
{
    command->takes_jobs = true;
    parse_outcome outcome = parse_command(argc, argv, command, own, context);
    if (outcome != PARSE_RUN)
        return outcome == PARSE_DONE ? EXIT_OK : EXIT_USAGE;
    std::vector<conversion> conversions(command->inputs.size());
    std::vector<std::string> outputs;
    for (size_t i = 0; i < conversions.size(); ++i) {
        conversions[i].input = command->inputs[i];
        conversions[i].output_name = command->output != nullptr
                                         ? std::string(command->output)
                                         : replace_extension(command->inputs[i], ext);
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
    if (jobs > 1 && conversions.size() > 1)
        for (size_t i = 0; i < jobs && i < conversions.size(); ++i)
            if (!host_start_thread(&workers, [&queue] { work(&queue); }))
                break;
    if (workers.empty())
        work(&queue);
    const int status = print_in_order(&queue);
    for (std::thread &worker : workers)
        worker.join();
    return status;
}
