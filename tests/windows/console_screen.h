// SPDX-License-Identifier: MIT
// console_screen.h - what console_session shows of a console: the screen
// that text written to a fresh console makes, drawn here to compare with.
#ifndef CONSOLE_SCREEN_H
#define CONSOLE_SCREEN_H

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

// What the session writes to its console before it runs the program.
inline const std::wstring EARLIER = L"earlier text\n";

inline std::string utf8_of(const std::wstring &wide)
{
    if (wide.empty())
        return std::string();
    const int units = static_cast<int>(wide.size());
    const int count = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr,
                                          nullptr);
    std::string bytes(static_cast<size_t>(count > 0 ? count : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, bytes.data(), count, nullptr, nullptr);
    return bytes;
}

inline std::wstring wide_of_utf8(const std::string &bytes)
{
    if (bytes.empty())
        return std::wstring();
    const int length = static_cast<int>(bytes.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), length, nullptr, 0);
    std::wstring wide(static_cast<size_t>(units > 0 ? units : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), length, wide.data(), units);
    return wide;
}

// What a console `width` columns wide shows after `text` is written to its
// empty screen, in console_session's form: the rows down to the cursor's
// without their trailing spaces, and the cursor's column.  A line feed
// begins the next row, a carriage return goes back to the row's start, and
// a row that is full goes on in the next.
inline std::string screen_after(const std::wstring &text, int width)
{
    std::vector<std::wstring> rows(1);
    size_t x = 0;
    for (wchar_t c : text) {
        if (c == L'\n' || c == L'\r') {
            if (c == L'\n')
                rows.emplace_back();
            x = 0;
            continue;
        }
        std::wstring &row = rows.back();
        if (row.size() <= x)
            row.resize(x + 1, L' ');
        row[x] = c;
        if (++x == static_cast<size_t>(width)) {
            rows.emplace_back();
            x = 0;
        }
    }
    std::string screen;
    for (std::wstring row : rows) {
        while (!row.empty() && row.back() == L' ')
            row.pop_back();
        screen += utf8_of(row) + "\n";
    }
    return screen + "cursor: " + std::to_string(x) + " of " + std::to_string(width) + "\n";
}

// The screen's width, from the session's last line.
inline int screen_width(const std::string &screen)
{
    const size_t at = screen.rfind(" of ");
    return at == std::string::npos ? 0 : std::atoi(screen.c_str() + at + 4);
}

// The screen expected after the Shift-JIS text `shift_jis` on a console that
// showed the session's earlier line, unless the program cleared the screen
// first (host_file_path reads code page 932 bytes with the system's tables).
inline std::string expected_screen(const std::string &shift_jis, bool cleared, int width)
{
    return screen_after((cleared ? L"" : EARLIER) + host_file_path(shift_jis).wstring(), width);
}

#endif
