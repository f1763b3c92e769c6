// SPDX-License-Identifier: MIT
// console_session: runs a program on a console of its own and prints what
// the console shows afterwards, so that a test without a console (CTest
// gives its programs pipes) can see a program's console output.
//
//     console_session [--interrupt-at NAME] CODEPAGE PROGRAM [ARGUMENT]...
//
// The session makes a new console without a window (CREATE_NO_WINDOW, which
// needs no display), sets its output code page to CODEPAGE, writes the line
// "earlier text" (so that a cleared screen shows), and runs PROGRAM in the
// current directory with the console as its standard output and error and
// NUL as its standard input.  When PROGRAM has ended it prints, in UTF-8,
// every row of the screen buffer down to the cursor's, without its trailing
// spaces, each followed by a line feed, and then "cursor: X of WIDTH", the
// cursor's column and the screen's width.  Its exit status is PROGRAM's; 125
// when the session itself failed (the reason on standard error).
//
// With --interrupt-at, the session watches for NAME (a path relative to the
// current directory whose every component may hold the wildcards * and ?)
// while PROGRAM runs.  Once something of that name exists it sends Ctrl-C
// (CTRL_C_EVENT) to the processes of the console, taking no notice of it
// itself, and sends it again at every poll until PROGRAM has ended.  When
// NAME never appears PROGRAM runs to its end; when PROGRAM has not ended a
// minute after the first Ctrl-C, the session ends it and fails.
//
// (Ctrl-Break and a process group of its own would spare the session the
// event, but Wine 8 delivers neither: its console answers CTRL_BREAK_EVENT
// with STATUS_NOT_IMPLEMENTED, and a new process group ignores Ctrl-C.)
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

const int SESSION_FAILED = 125;
const wchar_t OWNER_FLAG[] = L"--owner";
const wchar_t INTERRUPT_FLAG[] = L"--interrupt-at";

// How often the name is looked for, how often Ctrl-C is sent again, and how
// long the program may take to end after the first.
const DWORD WATCH_POLL_MS = 2;
const DWORD RESEND_POLL_MS = 50;
const ULONGLONG GIVE_UP_MS = 60000;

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

// True when something of the name `pattern` exists in `directory` (a
// prefix ending in a backslash, or empty for the current directory): each
// component of the pattern matched in turn, the last by any entry, those
// before it by directories.
bool exists_matching(const std::wstring &directory, const std::wstring &pattern)
{
    const size_t separator = pattern.find(L'\\');
    const std::wstring first = pattern.substr(0, separator);
    const std::wstring rest =
        separator == std::wstring::npos ? std::wstring() : pattern.substr(separator + 1);
    WIN32_FIND_DATAW entry;
    HANDLE listing = FindFirstFileW((directory + first).c_str(), &entry);
    if (listing == INVALID_HANDLE_VALUE)
        return false;
    bool found = false;
    do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..")
            continue;
        found = rest.empty() || ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                                 exists_matching(directory + name + L"\\", rest));
    } while (!found && FindNextFileW(listing, &entry));
    FindClose(listing);
    return found;
}

// The session's own answer to Ctrl-C: taken, and nothing done.
BOOL WINAPI take_no_notice(DWORD event)
{
    return event == CTRL_C_EVENT;
}

// Waits for `process` to end, interrupting it once `interrupt_at` (when not
// null) exists; false when it had to be ended.
bool wait_for(HANDLE process, const wchar_t *interrupt_at)
{
    if (interrupt_at == nullptr)
        return WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0;
    ULONGLONG first_event = 0;
    while (WaitForSingleObject(process, first_event ? RESEND_POLL_MS : WATCH_POLL_MS) ==
           WAIT_TIMEOUT) {
        if (first_event == 0 && !exists_matching(std::wstring(), interrupt_at))
            continue;
        if (first_event == 0)
            first_event = GetTickCount64();
        const bool sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
        if (!sent)
            fail("cannot send Ctrl-C");
        else if (GetTickCount64() - first_event > GIVE_UP_MS)
            std::fprintf(stderr, "console_session: the program did not end on Ctrl-C\n");
        else
            continue;
        TerminateProcess(process, SESSION_FAILED);
        WaitForSingleObject(process, INFINITE);
        return false;
    }
    return true;
}

// Runs `command_line` and waits for it (see wait_for); its exit status, or
// SESSION_FAILED.
int run_and_wait(std::wstring command_line, DWORD flags, STARTUPINFOW *startup,
                 const wchar_t *interrupt_at = nullptr)
{
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                        nullptr, startup, &process))
        return fail("cannot start the program");
    const bool ended = wait_for(process.hProcess, interrupt_at);
    DWORD code = SESSION_FAILED;
    if (ended)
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

// In the session's own console: the program's run (interrupted once
// `interrupt_at` exists, when it is not null) and the screen it leaves.
int own_the_console(const wchar_t *code_page, const wchar_t *program_line,
                    const wchar_t *interrupt_at)
{
    if (interrupt_at != nullptr && !SetConsoleCtrlHandler(take_no_notice, TRUE))
        return fail("cannot take Ctrl-C");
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
    const int status = run_and_wait(program_line, 0, &startup, interrupt_at);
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
    if (argc >= 2 && wcscmp(argv[1], OWNER_FLAG) == 0) {
        const bool interrupting = argc >= 6 && wcscmp(argv[2], INTERRUPT_FLAG) == 0;
        const int first = interrupting ? 4 : 2;   // the code page's argument
        if (argc < first + 2)
            return SESSION_FAILED;
        return own_the_console(argv[first], after_words(GetCommandLineW(), first + 1),
                               interrupting ? argv[3] : nullptr);
    }
    const int words = argc >= 2 && wcscmp(argv[1], INTERRUPT_FLAG) == 0 ? 5 : 3;
    if (argc < words) {
        std::fprintf(stderr,
                     "usage: console_session [--interrupt-at NAME] CODEPAGE PROGRAM [ARGUMENT]...\n");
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
