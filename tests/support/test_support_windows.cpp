// SPDX-License-Identifier: MIT
// The test support on Windows: names as code page 932 bytes, scratch
// directories under the Windows temporary directory, programs run with
// CreateProcessW and their output read through pipes, and the POSIX calls
// of the tests (posix_calls.h) in Windows' terms.
#include "test_support.h"

#include <windows.h>

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "posix_calls.h"

namespace {

const UINT SHIFT_JIS = 932;

// The UTF-16 of text in `code_page`.
std::wstring wide_in(UINT code_page, const std::string &bytes)
{
    // MultiByteToWideChar rejects a length of 0 and returns 0 for it, the same value as for a
    // failure.
    if (bytes.empty())
        return std::wstring();
    const int length = static_cast<int>(bytes.size());
    // One unit per byte is room enough: neither code page yields more UTF-16 units than it has
    // bytes. The 7 UTF-8 bytes of "한.mag" become 5 units, and the resize below drops the rest.
    std::wstring wide(bytes.size(), L'\0');
    const int units =
        MultiByteToWideChar(code_page, 0, bytes.data(), length, wide.data(), length);
    wide.resize(units > 0 ? static_cast<size_t>(units) : 0);
    return wide;
}

std::wstring wide_of(const std::string &bytes)
{
    return wide_in(SHIFT_JIS, bytes);
}

std::wstring wide_of_utf8(const std::string &bytes)
{
    return wide_in(CP_UTF8, bytes);
}

// Asks for the length first, then converts. A character that code page 932 cannot express may come
// back as "?", so the result does not always lead back to the same name.
std::string bytes_of(const std::wstring &wide)
{
    if (wide.empty())
        return std::string();
    const int length = static_cast<int>(wide.size());
    const int count =
        WideCharToMultiByte(SHIFT_JIS, 0, wide.data(), length, nullptr, 0, "?", nullptr);
    std::string bytes(count > 0 ? static_cast<size_t>(count) : 0, '\0');
    if (count > 0)
        WideCharToMultiByte(SHIFT_JIS, 0, wide.data(), length, bytes.data(), count, "?", nullptr);
    return bytes;
}

// One argument of a command line, quoted the way the C run-time splits it.
std::wstring quoted(const std::wstring &argument)
{
    // An empty argument needs the quotes too, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only in front of a quote, so their number is held back until the
        // next character is known. One backslash before a quote becomes three and the quote; one
        // before a letter stays one.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

std::wstring upper(std::wstring text)
{
    for (wchar_t &c : text)
        c = static_cast<wchar_t>(towupper(c));
    return text;
}

// The environment block of a run: ours, with the changes applied (names
// compared without case, as Windows compares them).
std::wstring environment_block(const env_changes &env)
{
    // The upper-case key lets a change replace or erase a variable whatever its spelling, and the
    // map's order gives the block the sorting by name that Windows expects.
    std::map<std::wstring, std::wstring> vars;   // upper-case name -> "Name=value"
    if (wchar_t *block = GetEnvironmentStringsW()) {
        for (const wchar_t *entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
            // The search starts at the second character because Windows keeps entries such as
            // "=C:=C:\dir", whose names themselves begin with an equals sign.
            const wchar_t *eq = wcschr(entry + 1, L'=');
            if (eq != nullptr)
                vars[upper(std::wstring(entry, static_cast<size_t>(eq - entry)))] = entry;
        }
        FreeEnvironmentStringsW(block);
    }
    for (const auto &[name, value] : env) {
        const std::wstring wide = wide_of(name);
        if (value)
            vars[upper(wide)] = wide + L"=" + wide_of(*value);
        else
            vars.erase(upper(wide));
    }
    std::wstring block;
    for (const auto &[key, entry] : vars)
        block += entry + L'\0';
    // Each entry ends with its own null, and this extra one ends the block.
    return block + L'\0';
}

// Everything that comes through the pipe `from` until it closes.
void drain(HANDLE from, std::string *sink)
{
    char buffer[65536];
    DWORD got;
    // ReadFile fails once the last writing handle is closed and the pipe is empty, which ends the
    // loop.
    while (ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0)
        sink->append(buffer, got);
}

int fail_with(int error)
{
    errno = error;
    return -1;
}

} // namespace

std::filesystem::path host_file_path(const std::string &name)
{
    return std::filesystem::path(wide_of(name));
}

bool posix_host(void)
{
    return false;
}

std::string make_scratch_dir(const char *tag)
{
    std::string base;
    if (const char *root = std::getenv("TEST_SCRATCH_ROOT")) {
        base = root;
    } else {
        wchar_t temp[MAX_PATH + 1];
        const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
        base = bytes_of(std::wstring(temp, length));
        // GetTempPathW ends its result with a backslash, and the name below adds one of its own.
        if (!base.empty() && (base.back() == '\\' || base.back() == '/'))
            base.pop_back();
    }
    static const char ALPHABET[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // The state is static, so later calls carry on the sequence instead of repeating names. The
    // process id makes programs started at the same tick begin differently.
    static unsigned long long seed = GetTickCount64() ^ (GetCurrentProcessId() * 2654435761ull);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string name = base + "\\" + tag + "-";
        for (int k = 0; k < 6; ++k) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            // The upper bits are used because the low bits of such a generator repeat after short
            // cycles. The size less 1 leaves out the terminating null, so the index runs from 0 to
            // 35.
            name.push_back(ALPHABET[(seed >> 33) % (sizeof ALPHABET - 1)]);
        }
        // Creation itself is the test for a free name: an existing directory makes it fail, and
        // another name is tried.
        if (CreateDirectoryW(wide_of(name).c_str(), nullptr))
            return name;
    }
    std::abort();
}

bool path_exists(const std::string &path)
{
    // The attributes are those of a symbolic link itself, so a link whose target is gone still
    // counts as existing.
    return GetFileAttributesW(wide_of(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> list_dir(const std::string &path)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry;
    HANDLE listing = FindFirstFileW((wide_of(path) + L"\\*").c_str(), &entry);
    // A directory that cannot be listed gives the same empty result as one without entries.
    if (listing == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(bytes_of(name));
    } while (FindNextFileW(listing, &entry));
    FindClose(listing);
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// run_program with the arguments in UTF-16.
program_run run_wide(const std::string &program, const std::vector<std::wstring> &args,
                     const std::string &cwd, const env_changes &env)
{
    program_run result;
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE out_read, out_write, err_read, err_write;
    if (!CreatePipe(&out_read, &out_write, &inherited, 0))
        return result;
    if (!CreatePipe(&err_read, &err_write, &inherited, 0)) {
        CloseHandle(out_read);
        CloseHandle(out_write);
        return result;
    }
    // The pipes were made inheritable for the child's sake, but the reading ends are this
    // process's alone.
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    HANDLE null_in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherited, OPEN_EXISTING, 0, nullptr);

    std::wstring command_line = quoted(wide_of(program));
    for (const std::wstring &arg : args)
        command_line += L" " + quoted(arg);
    std::wstring block = environment_block(env);
    const std::wstring directory = wide_of(cwd);

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_in;
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into the command line, hence the modifiable buffer. With no
    // separate application name, the program is taken from the first, quoted part of that line.
    const bool started =
        CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                       CREATE_UNICODE_ENVIRONMENT, block.data(), directory.c_str(), &startup,
                       &process) != 0;
    // These copies must be closed before reading: while one stays open here, the pipe never
    // reports its end and drain would wait forever.
    CloseHandle(out_write);
    CloseHandle(err_write);
    if (null_in != INVALID_HANDLE_VALUE)
        CloseHandle(null_in);
    if (started) {
        // Both pipes are emptied at once, since a child blocked on a full error pipe would never
        // finish its standard output. The join comes before anything else uses result.err.
        std::thread errors(drain, err_read, &result.err);
        drain(out_read, &result.out);
        errors.join();
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        if (GetExitCodeProcess(process.hProcess, &code))
            result.status = static_cast<int>(code);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    CloseHandle(out_read);
    CloseHandle(err_read);
    return result;
}

} // namespace

program_run run_program(const std::string &program,
                        const std::vector<std::string> &args,
                        const std::string &cwd, const env_changes &env)
{
    std::vector<std::wstring> wide;
    for (const std::string &arg : args)
        wide.push_back(wide_of(arg));
    return run_wide(program, wide, cwd, env);
}

program_run run_program_utf8(const std::string &program, const std::vector<std::string> &args,
                             const std::string &cwd, const env_changes &env)
{
    std::vector<std::wstring> wide;
    for (const std::string &arg : args)
        wide.push_back(wide_of_utf8(arg));
    return run_wide(program, wide, cwd, env);
}

std::filesystem::path utf8_file_path(const std::string &name)
{
    return std::filesystem::path(wide_of_utf8(name));
}

// ---------------------------------------------------------------------------
// The POSIX calls of the tests

int mkdir(const char *path, unsigned mode)
{
    (void)mode;   // a new directory takes its parent's access rights
    if (CreateDirectoryW(wide_of(path).c_str(), nullptr))
        return 0;
    // Every failure other than an existing name is reported as ENOENT, whatever its cause.
    return fail_with(GetLastError() == ERROR_ALREADY_EXISTS ? EEXIST : ENOENT);
}

int lstat(const char *path, struct stat *info)
{
    return stat(path, info);
}

int symlink(const char *target, const char *path)
{
    const DWORD unprivileged = 0x2;   // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    // Windows takes the new link first and its target second, the reverse of the POSIX order; link
    // below swaps its arguments likewise.
    if (CreateSymbolicLinkW(wide_of(path).c_str(), wide_of(target).c_str(), unprivileged))
        return 0;
    return fail_with(EPERM);
}

int link(const char *existing, const char *path)
{
    if (CreateHardLinkW(wide_of(path).c_str(), wide_of(existing).c_str(), nullptr))
        return 0;
    return fail_with(EPERM);
}

int setenv(const char *name, const char *value, int overwrite)
{
    if (!overwrite && std::getenv(name) != nullptr)
        return 0;
    return _wputenv_s(wide_of(name).c_str(), wide_of(value).c_str()) == 0 ? 0 : -1;
}

int unsetenv(const char *name)
{
    // An empty value makes the run-time remove the variable. The process environment changes with
    // it, so environment_block sees the removal in later runs.
    return _wputenv_s(wide_of(name).c_str(), L"") == 0 ? 0 : -1;
}

int mkfifo(const char *path, unsigned mode)
{
    (void)path;
    (void)mode;
    return fail_with(ENOSYS);
}

FILE *scratch_tmpfile(void)
{
    wchar_t directory[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, directory) == 0)
        return nullptr;
    // The process and a count of its own: no other live process takes the
    // name, and one that a process of the same number left is skipped.
    static unsigned long count = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::wstring name = std::wstring(directory) + L"scratch-" +
                                  std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(++count) + L".tmp";
        // CREATE_NEW refuses a name already in use, and the loop goes on to the next count. The
        // file disappears when its last handle is closed, so callers have nothing to delete.
        HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            continue;
        // From here the descriptor owns the handle, and closing the stream closes both; only a
        // failed call leaves the handle to be closed here.
        const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
        if (descriptor < 0) {
            CloseHandle(handle);
            return nullptr;
        }
        return _fdopen(descriptor, "w+b");
    }
    return nullptr;
}

int getrlimit(int resource, struct rlimit *limit)
{
    (void)resource;
    (void)limit;
    return fail_with(ENOSYS);
}

int setrlimit(int resource, const struct rlimit *limit)
{
    (void)resource;
    (void)limit;
    return fail_with(ENOSYS);
}
