// SPDX-License-Identifier: MIT
// The Shift-JIS console on Windows: to a console whose output code page is
// 932 the bytes as they are, to any other console the same text through
// WriteConsoleW, and to a file or a pipe the bytes exactly as on POSIX.  The
// newer tools' UTF-8 text, on standard output and standard error, goes to a
// console through WriteConsoleW too.
#include "host.h"
#include "host_common.h"
#include "host_windows_names.h"

#include <windows.h>

#include <cstdarg>
#include <cstring>
#include <string>

namespace {

const UINT SHIFT_JIS = 932;

// The bytes of the UTF-8 sequence that begins with `lead`: 1 to 4.
int sequence_length(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

// The code page 932 bytes of one UTF-8 character; false when it is no UTF-8
// or the code page lacks it.
bool convert_character(const char *utf8, int length, std::string *out)
{
    wchar_t wide[2];
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, length, wide, 2);
    if (units <= 0)
        return false;
    char bytes[8];
    BOOL lacked = FALSE;
    const int count = WideCharToMultiByte(SHIFT_JIS, WC_NO_BEST_FIT_CHARS, wide, units, bytes,
                                          sizeof bytes, nullptr, &lacked);
    if (count <= 0 || lacked)
        return false;
    out->append(bytes, static_cast<size_t>(count));
    return true;
}

enum console_kind { NOT_A_CONSOLE, SHIFT_JIS_CONSOLE, OTHER_CONSOLE };

// What the standard handle `which` is.
console_kind console_kind_of(DWORD which)
{
    DWORD mode;
    if (!GetConsoleMode(GetStdHandle(which), &mode))
        return NOT_A_CONSOLE;
    return GetConsoleOutputCP() == SHIFT_JIS ? SHIFT_JIS_CONSOLE : OTHER_CONSOLE;
}

// What standard output and standard error are; asked once per run.
console_kind standard_output_kind()
{
    static const console_kind kind = console_kind_of(STD_OUTPUT_HANDLE);
    return kind;
}

console_kind standard_error_kind()
{
    static const console_kind kind = console_kind_of(STD_ERROR_HANDLE);
    return kind;
}

// Code page 932 bytes to a console that shows code page 932: the whole text
// in one write, as the console takes a character's two bytes only together
// (the C run-time writes an unbuffered stream's bytes one by one).
void write_bytes_to_console(const std::string &bytes)
{
    DWORD written;
    if (!bytes.empty())
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()),
                  &written, nullptr);
}

// Text in `code_page` (932 or UTF-8) to the console of the standard handle
// `which` as the characters it stands for, whatever the console's code page.
void write_to_console(DWORD which, const std::string &bytes, UINT code_page)
{
    if (bytes.empty())
        return;
    const int length = static_cast<int>(bytes.size());
    std::wstring wide(static_cast<size_t>(length), L'\0');
    const int units = MultiByteToWideChar(code_page, 0, bytes.data(), length, wide.data(), length);
    DWORD written;
    if (units > 0)
        WriteConsoleW(GetStdHandle(which), wide.data(), static_cast<DWORD>(units), &written,
                      nullptr);
}

// UTF-8 text to `stream`, the stream of the standard handle `which` that is
// of the kind `kind`: the bytes to a file or a pipe, the characters to a
// console.
void write_utf8(FILE *stream, DWORD which, console_kind kind, const std::string &text)
{
    if (kind == NOT_A_CONSOLE) {
        std::fwrite(text.data(), 1, text.size(), stream);
        return;
    }
    std::fflush(stream);
    write_to_console(which, text, CP_UTF8);
}

} // namespace

std::string to_shift_jis(const char *utf8)
{
    std::string out;
    for (size_t at = 0; utf8[at] != '\0';) {
        int length = sequence_length(static_cast<unsigned char>(utf8[at]));
        for (int k = 1; k < length; ++k)
            if (utf8[at + static_cast<size_t>(k)] == '\0')
                length = k;
        if (length == 1 || !convert_character(utf8 + at, length, &out)) {
            // A byte that is no UTF-8, or a character that code page 932
            // lacks, passes through as it is, byte by byte.
            out.append(utf8 + at, static_cast<size_t>(length));
        }
        at += static_cast<size_t>(length);
    }
    return out;
}

void con_write(const std::string &text)
{
    const console_kind kind = standard_output_kind();
    if (kind == NOT_A_CONSOLE) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return;
    }
    std::fflush(stdout);
    if (kind == SHIFT_JIS_CONSOLE)
        write_bytes_to_console(text);
    else
        write_to_console(STD_OUTPUT_HANDLE, text, SHIFT_JIS);
}

void con_write_utf8(const std::string &text)
{
    write_utf8(stdout, STD_OUTPUT_HANDLE, standard_output_kind(), text);
}

void con_write_error_utf8(const std::string &text)
{
    write_utf8(stderr, STD_ERROR_HANDLE, standard_error_kind(), text);
}

int con_printf(const char *format, ...)
{
    const char *text = shift_jis_format(format);
    va_list args;
    va_start(args, format);
    int written;
    if (standard_output_kind() == NOT_A_CONSOLE) {
        written = std::vfprintf(stdout, text, args);
    } else {
        const std::string bytes = formatted_text(text, args);
        con_write(bytes);
        written = static_cast<int>(bytes.size());
    }
    va_end(args);
    return written;
}

void con_format(std::string *out, const char *format, ...)
{
    const char *text = shift_jis_format(format);
    va_list args;
    va_start(args, format);
    out->append(formatted_text(text, args));
    va_end(args);
}

std::string cp932_to_utf8(const uint8_t *bytes, size_t length)
{
    // Character by character, so that a byte that is no code page 932
    // character becomes U+FFFD alone.
    std::string out;
    for (size_t at = 0; at < length;) {
        const uint8_t lead = bytes[at];
        const bool double_byte = ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC));
        const size_t count = double_byte && at + 1 < length ? 2 : 1;
        // Windows' tables give 0x80, 0xA0 and 0xFD to 0xFF characters of
        // their own; in code page 932 they are none.
        const bool no_character = lead == 0x80 || lead == 0xA0 || lead >= 0xFD;
        wchar_t wide[2];
        int units = 0;
        if (lead < 0x80)
            wide[units++] = lead;
        else if (!no_character && !(double_byte && count == 1))
            units = MultiByteToWideChar(SHIFT_JIS, MB_ERR_INVALID_CHARS,
                                        reinterpret_cast<const char *>(bytes + at),
                                        static_cast<int>(count), wide, 2);
        if (units <= 0) {
            out += "\xEF\xBF\xBD";   // U+FFFD
            at += 1;
            continue;
        }
        char utf8[8];
        const int made = WideCharToMultiByte(CP_UTF8, 0, wide, units, utf8, sizeof utf8,
                                             nullptr, nullptr);
        out.append(utf8, made > 0 ? static_cast<size_t>(made) : 0);
        at += count;
    }
    return out;
}

std::string host_name_utf8(const char *name)
{
    if (program_name_encoding() == UTF8_NAMES)
        return valid_utf8(name);
    return cp932_to_utf8(reinterpret_cast<const uint8_t *>(name), std::strlen(name));
}

// ASCII is the same in every code page: the bytes go to a console as they
// are, in one write.
void con_write_ascii(const char *text)
{
    if (standard_output_kind() == NOT_A_CONSOLE) {
        std::fputs(text, stdout);
        return;
    }
    std::fflush(stdout);
    DWORD written;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(std::strlen(text)),
              &written, nullptr);
}

void con_clear_screen(void)
{
    if (standard_output_kind() == NOT_A_CONSOLE)
        return;
    std::fflush(stdout);
    HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(console, &info))
        return;
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    const COORD origin = {0, 0};
    DWORD done;
    FillConsoleOutputCharacterW(console, L' ', cells, origin, &done);
    FillConsoleOutputAttribute(console, info.wAttributes, cells, origin, &done);
    SetConsoleCursorPosition(console, origin);
}
