// SPDX-License-Identifier: MIT
// The parts of the host layer that both sides share: the console's
// converted formats and formatted text, the owners' destructors, the stream
// buffers lent to work files, the names in a work directory, the finishing
// of an output's stream, the permissions it is to take, and the starting of
// threads.
#include "host_common.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "host.h"

const char *shift_jis_format(const char *format)
{
    static std::mutex lock;
    static std::unordered_map<std::string, std::string> converted;
    std::lock_guard<std::mutex> hold(lock);
    auto found = converted.find(format);
    if (found == converted.end())
        found = converted.emplace(format, to_shift_jis(format)).first;
    return found->second.c_str();   // entries are never removed
}

std::string random_suffix()
{
    static const char ALPHABET[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[RANDOM_CHARS];
    host_random_bytes(bytes, sizeof bytes);
    std::string suffix;
    for (unsigned char byte : bytes)
        suffix.push_back(ALPHABET[byte % (sizeof ALPHABET - 1)]);
    return suffix;
}

bool host_separates(char byte)
{
    return byte == '\\' || byte == '/';
}

size_t last_component(const std::string &name)
{
    size_t start = 0;
    for (size_t i = 0; i < name.size(); ++i)
        if (host_separates(name[i]))
            start = i + 1;
    return start;
}

std::string formatted_text(const char *text, va_list args)
{
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, text, again);
    va_end(again);
    std::string bytes(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) {
        va_copy(again, args);
        std::vsnprintf(bytes.data(), bytes.size() + 1, text, again);
        va_end(again);
    }
    return bytes;
}

int host_begin_standard_output(host_output *output)
{
    host_discard_output(output);
    host_binary_mode(stdout);
    output->permissions = host_permissions();
    output->final_name = "-";
    output->stream = stdout;
    output->direct = true;
    output->standard = true;
    return 0;
}

int finish_direct_output(host_output *output)
{
    FILE *stream = output->stream;
    output->stream = nullptr;
    output->direct = false;
    if (stream == nullptr) {
        errno = EBADF;
        return -1;
    }
    bool written = std::fflush(stream) == 0 && std::ferror(stream) == 0;
    int saved = errno;
    if (!output->standard && std::fclose(stream) != 0 && written) {
        written = false;
        saved = errno;
    }
    output->standard = false;
    errno = saved;
    return written ? 0 : -1;
}

void discard_direct_output(host_output *output)
{
    if (output->stream != nullptr && !output->standard)
        std::fclose(output->stream);
    else if (output->stream != nullptr)
        std::fflush(output->stream);
    output->stream = nullptr;
    output->direct = false;
    output->standard = false;
}

int host_finish_output(host_output *output)
{
    if (output->direct)
        return finish_direct_output(output);
    if (output->stream == nullptr)
        return output->temp_name.empty() ? -1 : 0;
    FILE *stream = output->stream;
    output->stream = nullptr;
    bool written = std::fflush(stream) == 0 && std::ferror(stream) == 0;
    int saved = errno;
    if (std::fclose(stream) != 0 && written) {
        written = false;
        saved = errno;
    }
    if (written)
        return 0;
    host_discard_output(output);
    errno = saved;
    return -1;
}

int host_take_permissions(host_output *output, const host_permissions &original)
{
    if (output->temp_name.empty() || !original.known)
        return -1;
    output->permissions = original;
    return 0;
}

namespace {

// The stream buffers given back, lent again before any is allocated.  Never
// destroyed: a buffer may be given back as late as the process's end.
struct stream_buffer_pool {
    std::mutex lock;
    std::vector<char *> free;
};

stream_buffer_pool *buffer_pool()
{
    static stream_buffer_pool *const pool = new (std::nothrow) stream_buffer_pool;
    return pool;
}

} // namespace

void host_stream_buffer::borrow()
{
    if (bytes != nullptr)
        return;
    stream_buffer_pool *pool = buffer_pool();
    if (pool != nullptr) {
        std::lock_guard<std::mutex> hold(pool->lock);
        if (!pool->free.empty()) {
            bytes = pool->free.back();
            pool->free.pop_back();
            return;
        }
    }
    bytes = new (std::nothrow) char[BYTES];
}

void host_stream_buffer::give_back()
{
    char *given = bytes;
    bytes = nullptr;
    if (given == nullptr)
        return;
    stream_buffer_pool *pool = buffer_pool();
    if (pool != nullptr && step_with_memory([&] {
            std::lock_guard<std::mutex> hold(pool->lock);
            pool->free.push_back(given);
        }))
        return;
    delete[] given;
}

FILE *host_open_buffered(const char *name, const char *mode, host_stream_buffer *buffer)
{
    FILE *stream = host_open(name, mode);
    if (stream == nullptr)
        return nullptr;
    buffer->borrow();
    if (buffer->bytes != nullptr)
        std::setvbuf(stream, buffer->bytes, _IOFBF, host_stream_buffer::BYTES);
    return stream;
}

work_directory::~work_directory()
{
    host_remove_work_directory(this);
}

std::string name_in_directory(const std::string &directory, const char *file)
{
    return directory + "\\" + file;
}

std::string work_file_path(const work_directory &directory, const char *file)
{
    return name_in_directory(directory.name, file);
}

namespace {

std::mutex work_directories_lock;
std::vector<std::string> work_directories;   // in the order they were made

} // namespace

void note_work_directory(const std::string &name, bool live)
{
    std::lock_guard<std::mutex> hold(work_directories_lock);
    if (live) {
        work_directories.push_back(name);
        return;
    }
    for (auto at = work_directories.begin(); at != work_directories.end(); ++at)
        if (*at == name) {
            work_directories.erase(at);
            return;
        }
}

bool host_writer_directory(std::string *name)
{
    std::lock_guard<std::mutex> hold(work_directories_lock);
    if (work_directories.empty())
        return false;
    *name = work_directories.front();
    return true;
}

host_output::~host_output()
{
    host_discard_output(this);
}

bool host_start_thread(std::vector<std::thread> *threads, std::function<void()> work)
{
    // std::thread tells of a thread the system would not start, and of the
    // memory its start needs, only by throwing; here, and only here, that
    // becomes an answer.
    try {
        threads->emplace_back(std::move(work));
        return true;
    } catch (const std::system_error &) {
        return false;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

namespace {

// The length of the UTF-8 character at `bytes` (1 to 4) when it is whole
// and well-formed; otherwise 0, with `*taken` the bytes that began it (at
// least 1), which make one U+FFFD.
size_t utf8_character(const unsigned char *bytes, size_t left, size_t *taken)
{
    const unsigned char lead = bytes[0];
    *taken = 1;
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;   // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;                      // no overlong form
        else if (lead == 0xED)
            high = 0x9F;                     // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;                     // nothing past U+10FFFF
    } else {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        const unsigned char low_here = i == 1 ? low : 0x80, high_here = i == 1 ? high : 0xBF;
        if (i >= left || bytes[i] < low_here || bytes[i] > high_here)
            return 0;
        *taken = i + 1;
    }
    return length;
}

} // namespace

std::string valid_utf8(const char *text)
{
    static const char REPLACEMENT[] = "\xEF\xBF\xBD";   // U+FFFD
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
    const size_t length = std::strlen(text);
    std::string out;
    for (size_t at = 0; at < length;) {
        size_t taken = 0;
        const size_t character = utf8_character(bytes + at, length - at, &taken);
        const char *from = character > 0 ? text + at : REPLACEMENT;
        out.append(from, from + (character > 0 ? character : sizeof REPLACEMENT - 1));
        at += character > 0 ? character : taken;
    }
    return out;
}
