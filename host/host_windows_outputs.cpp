// SPDX-License-Identifier: MIT
// Work directories and outputs on the Windows host: a private directory of
// a new random name for a run's work files, and outputs that appear under
// their names only when they are complete.  Both are cleaned up when an
// interrupt ends the run.
#include <windows.h>
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "host.h"
#include "host_common.h"
#include "host_windows_cleanup.h"
#include "host_windows_names.h"

namespace {

const int NAME_TRIES = 100;

// A kind of file that an output may not take the place of: a directory or
// a device always, a plain file unless replacing is allowed, a link unless
// the name itself may be replaced.
bool refused_kind(DWORD attributes, output_replacing replacing)
{
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))
        return true;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return replacing != OUTPUT_REPLACES_NAME;
    return replacing == OUTPUT_KEEPS_EXISTING;
}

} // namespace

void host_random_bytes(unsigned char *bytes, size_t count)
{
    if (BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(count),
                                       BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        return;
    // No generator: the process and the clock still tell runs apart, and
    // exclusive creation keeps a guessed name harmless.
    unsigned long long seed = GetCurrentProcessId() * 2654435761ull ^ GetTickCount64();
    for (size_t i = 0; i < count; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        bytes[i] = static_cast<unsigned char>(seed >> 33);
    }
}

// ---------------------------------------------------------------------------
// Work directories

int host_make_work_directory(const char *parent, const char *stem,
                             work_directory *directory)
{
    host_remove_work_directory(directory);
    for (int attempt = 0; attempt < NAME_TRIES; ++attempt) {
        const std::string name = std::string(parent) + stem + "-" + random_suffix();
        std::wstring path;
        if (!wide_name(name.c_str(), &path)) {
            errno = ENOENT;
            return -1;
        }
        cleanup_hold hold;
        if (CreateDirectoryW(path.c_str(), nullptr) == 0) {
            set_errno_from_last_error();
            if (errno == EEXIST)
                continue;
            return -1;
        }
        const HANDLE held = hold_work_directory(path);
        if (held == INVALID_HANDLE_VALUE) {
            set_errno_from_last_error();
            const int saved = errno;
            RemoveDirectoryW(path.c_str());
            errno = saved;
            return -1;
        }
        cleanup_add_directory(path, held);
        directory->name = name;
        note_work_directory(name, true);
        return 0;
    }
    errno = EEXIST;
    return -1;
}

int host_remove_work_directory(work_directory *directory)
{
    if (directory->name.empty())
        return 0;
    note_work_directory(directory->name, false);
    std::wstring path;
    const bool named = wide_name(directory->name.c_str(), &path);
    directory->name.clear();
    if (!named) {
        errno = ENOENT;
        return -1;
    }
    cleanup_hold hold;
    const HANDLE held = cleanup_forget_directory(path);
    if (held == INVALID_HANDLE_VALUE || !remove_held_directory(path, held)) {
        errno = EACCES;
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Outputs

int host_begin_output(const char *final_name, host_output *output)
{
    host_discard_output(output);
    output->permissions = host_permissions();
    output->final_name = final_name;
    const std::string name = output->final_name;
    const size_t part = last_component(name);
    std::wstring final_path;
    if (!wide_name(final_name, &final_path) || final_path.empty()) {
        errno = ENOENT;
        return -1;
    }
    const DWORD attributes = GetFileAttributesW(final_path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        refused_kind(attributes, OUTPUT_REPLACES_NAME)) {
        errno = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EISDIR : EEXIST;
        return -1;
    }
    for (int attempt = 0; attempt < NAME_TRIES; ++attempt) {
        const std::string temp = name.substr(0, part) + "." + name.substr(part) + "." +
                                 random_suffix();
        // Known before the file exists, so that the output's end removes
        // what was made whatever happens after.
        output->temp_name = temp;
        FILE *stream = host_open(temp.c_str(), "wbx");
        if (stream == nullptr) {
            output->temp_name.clear();
            if (errno == EEXIST)
                continue;
            return -1;
        }
        output->stream = stream;
        return 0;
    }
    errno = EEXIST;
    return -1;
}

namespace {

// A name that Windows writes to without a file: the null device, a named
// pipe.
bool names_device(const char *name)
{
    return _stricmp(name, "NUL") == 0 || _strnicmp(name, "\\\\.\\pipe\\", 9) == 0;
}

} // namespace

bool host_writes_directly(const char *name)
{
    return names_device(name);
}

int host_begin_direct_output(const char *final_name, host_output *output)
{
    host_discard_output(output);
    if (!names_device(final_name)) {
        errno = EEXIST;
        return -1;
    }
    output->permissions = host_permissions();
    output->final_name = final_name;
    std::wstring path;
    if (!wide_name(final_name, &path)) {
        errno = ENOENT;
        return -1;
    }
    output->stream = _wfopen(path.c_str(), L"wb");
    if (output->stream == nullptr)
        return -1;
    output->direct = true;
    return 0;
}

host_entry_kind host_entry_kind_of(const char *name)
{
    std::wstring path;
    if (!wide_name(name, &path))
        return ENTRY_NONE;
    if (names_device(name))
        return ENTRY_DEVICE;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return ENTRY_NONE;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return ENTRY_LINK;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return ENTRY_DIRECTORY;
    return ENTRY_FILE;
}

void host_binary_mode(FILE *stream)
{
    _setmode(_fileno(stream), _O_BINARY);
}

bool host_is_terminal(FILE *stream)
{
    return _isatty(_fileno(stream)) != 0;
}

int host_stream_permissions(FILE *stream, host_permissions *permissions)
{
    // Only read-only is told apart here, and nothing of it is carried: a new
    // file takes its directory's access rights, as Windows files do.
    struct _stat64 info;
    if (stream == nullptr || _fstat64(_fileno(stream), &info) != 0)
        return -1;
    permissions->known = true;
    permissions->mode = (info.st_mode & _S_IWRITE) != 0 ? 0666 : 0444;
    permissions->owner = 0;
    permissions->group = 0;
    return 0;
}

int host_commit_output(host_output *output, output_replacing replacing)
{
    if (output->direct)
        return finish_direct_output(output);
    if (output->temp_name.empty()) {
        errno = EBADF;
        return -1;
    }
    if (host_finish_output(output) != 0)
        return -1;
    std::wstring temp, final_path;
    wide_name(output->temp_name.c_str(), &temp);
    wide_name(output->final_name.c_str(), &final_path);
    bool renamed = false;
    int saved = 0;
    // The temporary file is renamed and forgotten in one hold: an interrupt's
    // cleanup removes it before, or finds the output in place; never does
    // the rename take a file the cleanup has removed (Wine would rename it,
    // and it would stay), nor replace a picture the cleanup has renamed back.
    cleanup_hold hold;
    const DWORD attributes = GetFileAttributesW(final_path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && refused_kind(attributes, replacing)) {
        saved = EEXIST;
    } else if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        // A read-only file is not replaced: Windows refuses it, and so
        // must Wine, which would replace it.
        saved = EACCES;
    } else {
        const DWORD flags = replacing == OUTPUT_KEEPS_EXISTING ? 0 : MOVEFILE_REPLACE_EXISTING;
        renamed = MoveFileExW(temp.c_str(), final_path.c_str(), flags) != 0;
        if (!renamed) {
            set_errno_from_last_error();
            saved = errno;
        }
    }
    if (!renamed)
        DeleteFileW(temp.c_str());
    cleanup_forget_file(temp);
    output->temp_name.clear();
    errno = saved;
    return renamed ? 0 : -1;
}

void host_discard_output(host_output *output)
{
    if (output->direct) {
        discard_direct_output(output);
        return;
    }
    if (output->stream != nullptr) {
        std::fclose(output->stream);
        output->stream = nullptr;
    }
    // Where memory is too short even for its name, the file stays listed
    // for the run's end (an interrupt, or the failure of memory).
    if (!output->temp_name.empty() &&
        step_with_memory([&] { host_remove(output->temp_name.c_str()); }))
        output->temp_name.clear();
}


// ---------------------------------------------------------------------------
// Interrupts

void host_restore_on_interrupt(const char *from, const char *to)
{
    std::wstring from_path, to_path;
    if (wide_name(from, &from_path) && wide_name(to, &to_path))
        cleanup_set_restore(from_path, to_path);
}

void host_forget_restore(void)
{
    cleanup_clear_restore();
}
