// console_session: runs a program on a console of its own and prints what
// the console shows afterwards, so that a test without a console (CTest
// gives its programs pipes) can see a program's console output.
//
//     console_session CODEPAGE PROGRAM [ARGUMENT]...
//
// The session makes a new console without a window (CREATE_NO_WINDOW, which
// needs no display), sets its output code page to CODEPAGE, writes the line
// "earlier text" (so that a cleared screen shows), and runs PROGRAM in the
// current directory with the console as its standard output and error and
// NUL as its standard input.  When PROGRAM has ended it prints, in UTF-8,
// every row of the screen buffer down to the cursor's, without its trailing
// spaces, each followed by a line feed, and then "cursor: X of WIDTH", the
// cursor's column and the screen's width.  Its exit status is PROGRAM's; 125 when the session itself
// failed (the reason on standard error).
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

const int SESSION_FAILED = 125;
const wchar_t OWNER_FLAG[] = L"--owner";

int fail(const char *what)
{
    std::fprintf(stderr, "console_session: %s (error %lu)\n", what, GetLastError());
    return SESSION_FAILED;
}

// The command line after its first `count` words (each a quoted or a plain
// word, as the C run-time splits a command line's program name).
const wchar_t *after_words(const wchar_t *line, int count)
{
    for (int word = 0; word < count; ++word) {
        while (*line == L' ' || *line == L'\t')
            ++line;
        if (*line == L'"') {
            ++line;
            while (*line != L'\0' && *line != L'"')
                ++line;
            if (*line == L'"')
                ++line;
        } else {
            while (*line != L'\0' && *line != L' ' && *line != L'\t')
                ++line;
        }
    }
    while (*line == L' ' || *line == L'\t')
        ++line;
    return line;
}

std::wstring own_path()
{
    wchar_t path[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
    return std::wstring(path, length);
}

// Runs `command_line` and waits for it; its exit status, or SESSION_FAILED.
int run_and_wait(std::wstring command_line, DWORD flags, STARTUPINFOW *startup)
{
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                        nullptr, startup, &process))
        return fail("cannot start the program");
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = SESSION_FAILED;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return static_cast<int>(code);
}

std::string utf8_of(const wchar_t *wide, int units)
{
    if (units <= 0)
        return std::string();
    const int count = WideCharToMultiByte(CP_UTF8, 0, wide, units, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(count > 0 ? count : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, units, bytes.data(), count, nullptr, nullptr);
    return bytes;
}

// The rows of the screen down to the cursor's, then the cursor's column and
// the screen's width.
std::string screen_text(HANDLE console)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(console, &info))
        return std::string();
    std::string text;
    std::wstring row(static_cast<size_t>(info.dwSize.X), L' ');
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        DWORD got = 0;
        ReadConsoleOutputCharacterW(console, row.data(), static_cast<DWORD>(row.size()),
                                    COORD{0, y}, &got);
        while (got > 0 && row[got - 1] == L' ')
            --got;
        text += utf8_of(row.data(), static_cast<int>(got)) + "\n";
    }
    return text + "cursor: " + std::to_string(info.dwCursorPosition.X) + " of " +
           std::to_string(info.dwSize.X) + "\n";
}

// In the session's own console: the program's run and the screen it leaves.
int own_the_console(const wchar_t *code_page, const wchar_t *program_line)
{
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING,
                                 0, nullptr);
    if (console == INVALID_HANDLE_VALUE)
        return fail("no console");
    if (!SetConsoleOutputCP(static_cast<UINT>(_wtoi(code_page))))
        return fail("cannot set the output code page");
    const wchar_t earlier[] = L"earlier text\n";
    DWORD written;
    if (!WriteConsoleW(console, earlier, static_cast<DWORD>(wcslen(earlier)), &written, nullptr))
        return fail("cannot write to the console");
    HANDLE null_in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherited, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_in;
    startup.hStdOutput = console;
    startup.hStdError = console;
    const int status = run_and_wait(program_line, 0, &startup);
    const std::string screen = screen_text(console);
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), screen.data(), static_cast<DWORD>(screen.size()),
              &written, nullptr);
    CloseHandle(null_in);
    CloseHandle(console);
    return status;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc >= 4 && wcscmp(argv[1], OWNER_FLAG) == 0)
        return own_the_console(argv[2], after_words(GetCommandLineW(), 3));
    if (argc < 3) {
        std::fprintf(stderr, "usage: console_session CODEPAGE PROGRAM [ARGUMENT]...\n");
        return SESSION_FAILED;
    }
    // A new console without a window, owned by a second instance, which
    // prints through our standard handles.
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    const std::wstring line = L"\"" + own_path() + L"\" " + OWNER_FLAG + L" " +
                              after_words(GetCommandLineW(), 1);
    return run_and_wait(line, CREATE_NO_WINDOW, &startup);
}
