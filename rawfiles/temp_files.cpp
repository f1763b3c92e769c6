// SPDX-License-Identifier: MIT
// Temporary work files: free names of the form prefix, number, ".$$$" (in
// the current directory or in a directory of the generator's), the
// existence test behind them, the split of a path into its directory part
// and its file-name part (aware of Shift-JIS double-byte characters, so that
// a trail byte 0x5C is not taken for a backslash), and the copy of one
// stream onto another.
//
// A generator's prefix is the directory part of its base name followed by
// at most 7 characters of the file-name part; the numbers cycle so that the
// file-name part of a name never exceeds 8 characters:
//   file-name part of the prefix  0-3      4       5      6     7
//   numbers tried                 0-65535  0-9999  0-999  0-99  0-9
// A prefix longer than MAX_TEMP_PREFIX bytes could not hold its number and
// ".$$$" in a name buffer: make_temp_name gives no name for it.
#include <algorithm>
#include <cstring>

#include "host.h"
#include "magimage_internal.h"

namespace {

// Kinds of a byte in a Shift-JIS text.
enum : int { SJIS_SINGLE = 0, SJIS_LEAD = 1, SJIS_TRAIL = 2 };

const char BACKSLASH = '\\';
const size_t PREFIX_NAME_CHARS = 7;   // characters of the file-name part kept
const size_t MAX_TEMP_PREFIX =        // room for 5 digits, ".$$$" and the zero
    NAME_BUFFER_SIZE - 1 - 5 - 4;

bool is_lead_byte(unsigned char byte)
{
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool is_trail_byte(unsigned char byte)
{
    return byte >= 0x40 && byte <= 0xFC && byte != 0x7F;
}

// The kind of `byte` given the kind of the byte before it.
int next_sjis_kind(int kind_before, unsigned char byte)
{
    if (kind_before == SJIS_LEAD)
        return is_trail_byte(byte) ? SJIS_TRAIL : SJIS_SINGLE;
    return is_lead_byte(byte) ? SJIS_LEAD : SJIS_SINGLE;
}

// The number after `c` in the cycle of a prefix whose file-name part has
// `name_chars` characters.
uint16_t next_temp_number(uint16_t c, size_t name_chars)
{
    c = static_cast<uint16_t>(c + 1);
    if ((c >= 10 && name_chars >= 7) || (c >= 100 && name_chars >= 6) ||
        (c >= 1000 && name_chars >= 5) || (c >= 10000 && name_chars >= 4))
        c = 0;
    return c;
}

} // namespace

int sjis_state(const char *text, int16_t n)
{
    if (text == nullptr || n < 1 || std::strlen(text) < static_cast<size_t>(n))
        return SJIS_SINGLE;
    int kind = SJIS_SINGLE;
    for (int16_t i = 0; i < n; ++i)
        kind = next_sjis_kind(kind, static_cast<unsigned char>(text[i]));
    return kind;
}

// One pass from the start: a backslash at position 1 or later separates
// unless the byte before it is a lead byte (then it is that character's
// trail byte).  The last separator wins; a backslash at position 0 never
// separates.
size_t file_name_part(const char *path)
{
    size_t start = 0;
    int kind_before = SJIS_SINGLE;
    if (path == nullptr)
        return 0;
    for (size_t i = 0; path[i] != '\0'; ++i) {
        if (i >= 1 && path[i] == BACKSLASH && kind_before != SJIS_LEAD)
            start = i + 1;
        kind_before = next_sjis_kind(kind_before, static_cast<unsigned char>(path[i]));
    }
    return start;
}

void init_temp_name(temp_name_generator *generator, const char *base)
{
    if (generator == nullptr)
        return;
    if (base == nullptr)
        base = "";
    const size_t length = std::strlen(base);
    const size_t name_start = file_name_part(base);
    size_t keep = name_start + std::min(length - name_start, PREFIX_NAME_CHARS);
    // A prefix that does not fit the buffer is cut to its 79 bytes; that is
    // longer than MAX_TEMP_PREFIX, so no name is ever made from it.
    if (keep > NAME_BUFFER_SIZE - 1)
        keep = NAME_BUFFER_SIZE - 1;
    std::memcpy(generator->prefix, base, keep);
    generator->prefix[keep] = '\0';
    generator->counter = 0;
    generator->directory = nullptr;
}

// 1 when the name made is taken in the generator's directory.
static int name_taken(const temp_name_generator *generator, const char *name)
{
    if (generator->directory == nullptr)
        return file_exists(name);
    return file_exists(name_in_directory(generator->directory, name).c_str());
}

// The name of number `c` into `buffer`; false (buffer empty) when there is
// none: no buffer, no generator or a prefix too long for the number.
static bool format_temp_name(const temp_name_generator *generator, uint16_t c, char *buffer)
{
    if (buffer == nullptr)
        return false;
    if (generator == nullptr || std::strlen(generator->prefix) > MAX_TEMP_PREFIX) {
        buffer[0] = '\0';
        return false;
    }
    const int length = std::snprintf(buffer, NAME_BUFFER_SIZE, "%s%u.$$$", generator->prefix,
                                     static_cast<unsigned>(c));
    if (length < 0 || length >= NAME_BUFFER_SIZE) {
        buffer[0] = '\0';   // cannot happen with a prefix of MAX_TEMP_PREFIX bytes
        return false;
    }
    return true;
}

static size_t prefix_name_chars(const temp_name_generator *generator)
{
    return std::strlen(generator->prefix + file_name_part(generator->prefix));
}

char *make_temp_name(temp_name_generator *generator, char *buffer)
{
    if (!format_temp_name(generator, generator != nullptr ? generator->counter : 0, buffer))
        return nullptr;
    const size_t name_chars = prefix_name_chars(generator);
    uint16_t c = generator->counter;
    bool made_one = false;
    for (;;) {
        if (c == generator->counter && made_one) {
            buffer[0] = '\0';   // every name of the cycle exists
            return nullptr;
        }
        if (!format_temp_name(generator, c, buffer))
            return nullptr;
        made_one = true;
        c = next_temp_number(c, name_chars);
        if (!name_taken(generator, buffer)) {
            generator->counter = c;
            return buffer;
        }
    }
}

char *draw_temp_name(temp_name_generator *generator, char *buffer)
{
    if (!format_temp_name(generator, generator != nullptr ? generator->counter : 0, buffer))
        return nullptr;
    generator->counter = next_temp_number(generator->counter, prefix_name_chars(generator));
    return buffer;
}

// Any entry counts, looked at without being opened: a pipe under the name
// would hold an open for reading for ever, and a link would be followed.
int file_exists(const char *name)
{
    return host_entry_exists(name);
}

// In blocks; the same bytes as one by one.  A destination that fails ends
// the copy (its error state tells the caller).
void copy_stream(FILE *source, FILE *destination)
{
    if (source == nullptr || destination == nullptr)
        return;
    char block[16 * 1024];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, source)) > 0)
        if (std::fwrite(block, 1, got, destination) != got)
            return;
}
