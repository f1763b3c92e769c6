// SPDX-License-Identifier: MIT
// Work directories and outputs on the POSIX host: a private directory for
// a run's work files, and outputs that appear under their names only when
// they are complete.  Both are cleaned up when an interrupt ends the run.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "host.h"
#include "host_common.h"
#include "host_posix_cleanup.h"

namespace {

const int NAME_TRIES = 100;

// A kind of file that an output may not take the place of.
bool refused_kind(mode_t mode, output_replacing replacing)
{
    if (S_ISREG(mode))
        return replacing == OUTPUT_KEEPS_EXISTING;
    if (S_ISLNK(mode))
        return replacing != OUTPUT_REPLACES_NAME;
    return true;
}

// False when the file `entry` in the directory `directory` (a DOS-style
// prefix, "" for the current directory) is another user's in a directory
// with the sticky bit that is not ours either (a shared /tmp): the rename
// into place could not replace it, so the output is refused before it is
// written.  A process that may act for any owner passes.
bool may_replace(const std::string &directory, const struct stat &entry)
{
    const uid_t user = geteuid();
    if (user == 0 || entry.st_uid == user)
        return true;
    struct stat parent;
    const std::string path = directory.empty() ? std::string(".") : host_path(directory.c_str());
    if (stat(path.c_str(), &parent) != 0)
        return true;   // the rename will tell
    return (parent.st_mode & S_ISVTX) == 0 || parent.st_uid == user;
}

// The process's umask, read once.  Linux tells it in /proc/self/status
// ("Umask:\t0022"), which any thread may read; only where the system does
// not is it read by setting it and putting it back.
mode_t umask_of_process()
{
    static const mode_t mask = [] {
        const int descriptor = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
        if (descriptor >= 0) {
            char text[4096];
            const ssize_t got = read(descriptor, text, sizeof text - 1);
            close(descriptor);
            text[got > 0 ? got : 0] = '\0';
            const char *line = std::strstr(text, "\nUmask:");
            if (line != nullptr)
                return static_cast<mode_t>(std::strtoul(line + 7, nullptr, 8) & 0777);
        }
        const mode_t old = umask(077);
        umask(old);
        return old;
    }();
    return mask;
}

// Gives the temporary file its final mode: 0666 less the umask, or the
// original's permissions.  The owner and group first, as a change of owner
// clears the mode's set-id bits: root gives the original's owner back, any
// other user asks for the group alone, which it may give only when it is of
// that group (else the file keeps the user's own).
int give_final_mode(const host_output &output)
{
    const host_permissions &wanted = output.permissions;
    if (!wanted.known)
        return fchmod(output.descriptor, 0666 & ~umask_of_process());
    const uid_t owner = geteuid() == 0 ? static_cast<uid_t>(wanted.owner) : static_cast<uid_t>(-1);
    if (fchown(output.descriptor, owner, static_cast<gid_t>(wanted.group)) != 0 &&
        errno != EPERM)
        return -1;
    return fchmod(output.descriptor, static_cast<mode_t>(wanted.mode & 0777));
}

void close_descriptor(host_output *output)
{
    if (output->descriptor >= 0) {
        close(output->descriptor);
        output->descriptor = -1;
    }
}

} // namespace

void host_random_bytes(unsigned char *bytes, size_t count)
{
    if (getrandom(bytes, count, 0) == static_cast<ssize_t>(count))
        return;
    // No generator: the process and the clock still tell runs apart, and
    // exclusive creation keeps a guessed name harmless.
    unsigned long seed = static_cast<unsigned long>(getpid()) * 2654435761u ^
                         static_cast<unsigned long>(time(nullptr));
    for (size_t i = 0; i < count; ++i) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        bytes[i] = static_cast<unsigned char>(seed >> 33);
    }
}

// ---------------------------------------------------------------------------
// Work directories

namespace {

// The directory that `path` lies in, open; -1 with errno when it cannot be
// opened.
int open_parent(const std::string &path)
{
    const size_t slash = path.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : path.substr(0, slash);
    return open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The directory just made as `name` in `parent`, open, when it is the one
// made: a directory of this user's with mode 0700, reached without a link.
// -1 with errno otherwise.
int open_made_directory(int parent, const char *name)
{
    const int descriptor = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    struct stat info;
    if (fstat(descriptor, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & 07777) != 0700) {
        close(descriptor);
        errno = EPERM;
        return -1;
    }
    return descriptor;
}

// Makes the directory of the template `path` and lists it, with the
// handled signals blocked on this thread throughout: an interrupt that
// comes as the directory is made finds it listed.  -1 with errno on
// failure, and nothing is left.
int make_listed_directory(std::string *path)
{
    const int parent = open_parent(*path);
    if (parent < 0)
        return -1;
    cleanup_install_handlers();
    cleanup_block_signals();
    int made = mkdtemp(path->data()) != nullptr ? 0 : -1;
    int saved = errno;
    if (made == 0) {
        const char *name = path->c_str() + last_component(*path);
        const int descriptor = open_made_directory(parent, name);
        saved = errno;
        if (descriptor < 0 || !cleanup_add_directory(path->c_str(), descriptor, parent)) {
            if (descriptor >= 0) {
                close(descriptor);
                saved = EMFILE;
            }
            // Removes an empty directory only: never what took its place.
            unlinkat(parent, name, AT_REMOVEDIR);
            made = -1;
        }
    }
    cleanup_unblock_signals();
    if (made != 0)
        close(parent);
    errno = saved;
    return made;
}

} // namespace

int host_make_work_directory(const char *parent, const char *stem,
                             work_directory *directory)
{
    host_remove_work_directory(directory);
    const std::string name_template = std::string(parent) + stem + "-XXXXXX";
    std::string path = host_path(name_template.c_str());
    if (make_listed_directory(&path) != 0)
        return -1;
    // mkdtemp put the six characters in place of the template's last six.
    directory->name = name_template.substr(0, name_template.size() - RANDOM_CHARS) +
                      path.substr(path.size() - RANDOM_CHARS);
    note_work_directory(directory->name, true);
    return 0;
}

int host_remove_work_directory(work_directory *directory)
{
    if (directory->name.empty())
        return 0;
    const std::string path = host_path(directory->name.c_str());
    note_work_directory(directory->name, false);
    directory->name.clear();
    // An interrupt that comes meanwhile waits for the removal, and then
    // finds nothing left to do.
    cleanup_block_signals();
    int descriptor = -1, parent = -1;
    if (!cleanup_forget_directory(path.c_str(), &descriptor, &parent)) {
        cleanup_unblock_signals();
        errno = ENOENT;
        return -1;
    }
    const int removed =
        remove_held_directory(descriptor, parent, path.c_str() + last_component(path));
    const int saved = errno;
    close(descriptor);
    close(parent);
    cleanup_unblock_signals();
    errno = saved;
    return removed;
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
    struct stat info;
    if (lstat(host_path(final_name).c_str(), &info) == 0) {
        if (refused_kind(info.st_mode, OUTPUT_REPLACES_NAME)) {
            errno = S_ISDIR(info.st_mode) ? EISDIR : EEXIST;
            return -1;
        }
        if (!may_replace(name.substr(0, part), info)) {
            errno = EPERM;
            return -1;
        }
    }
    for (int attempt = 0; attempt < NAME_TRIES; ++attempt) {
        const std::string temp = name.substr(0, part) + "." + name.substr(part) + "." +
                                 random_suffix();
        const std::string path = host_path(temp.c_str());
        // Known before the file exists, so that the output's end removes
        // what was made whatever happens after.
        output->temp_name = temp;
        const int guard = cleanup_begin_creation(path.c_str());
        const int descriptor =
            open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor < 0) {
            const int saved = errno;
            output->temp_name.clear();
            cleanup_end_creation(guard);
            if (saved == EEXIST)
                continue;
            errno = saved;
            return -1;
        }
        cleanup_created(guard);
        cleanup_add_file(path.c_str());
        cleanup_end_creation(guard);
        output->descriptor = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
        output->stream = output->descriptor >= 0 ? fdopen(descriptor, "wb") : nullptr;
        if (output->stream == nullptr) {
            const int saved = errno;
            close(descriptor);
            close_descriptor(output);
            unlink(path.c_str());
            cleanup_forget_file(path.c_str());
            output->temp_name.clear();
            errno = saved;
            return -1;
        }
        return 0;
    }
    errno = EEXIST;
    return -1;
}

bool host_writes_directly(const char *name)
{
    struct stat info;
    return stat(host_path(name).c_str(), &info) == 0 &&
           (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode));
}

int host_begin_direct_output(const char *final_name, host_output *output)
{
    host_discard_output(output);
    output->permissions = host_permissions();
    output->final_name = final_name;
    // Nothing is created and nothing truncated; what is opened must be a
    // device or a pipe (a file put under the name meanwhile is refused).  A
    // FIFO's open waits for its reader, as any writer's does.
    const int descriptor = open(host_path(final_name).c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    struct stat info;
    if (descriptor < 0)
        return -1;
    if (fstat(descriptor, &info) != 0 || !(S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode))) {
        close(descriptor);
        errno = EEXIST;
        return -1;
    }
    output->stream = fdopen(descriptor, "wb");
    if (output->stream == nullptr) {
        const int saved = errno;
        close(descriptor);
        errno = saved;
        return -1;
    }
    output->direct = true;
    return 0;
}

host_entry_kind host_entry_kind_of(const char *name)
{
    struct stat info;
    if (lstat(host_path(name).c_str(), &info) != 0)
        return ENTRY_NONE;
    if (S_ISREG(info.st_mode))
        return ENTRY_FILE;
    if (S_ISDIR(info.st_mode))
        return ENTRY_DIRECTORY;
    if (S_ISLNK(info.st_mode))
        return ENTRY_LINK;
    if (S_ISFIFO(info.st_mode))
        return ENTRY_PIPE;
    if (S_ISSOCK(info.st_mode))
        return ENTRY_SOCKET;
    return ENTRY_DEVICE;
}

void host_binary_mode(FILE *)
{
}

bool host_is_terminal(FILE *stream)
{
    return isatty(fileno(stream)) == 1;
}

int host_stream_permissions(FILE *stream, host_permissions *permissions)
{
    struct stat info;
    if (stream == nullptr || fstat(fileno(stream), &info) != 0)
        return -1;
    permissions->known = true;
    permissions->mode = static_cast<uint32_t>(info.st_mode & 0777);
    permissions->owner = static_cast<uint32_t>(info.st_uid);
    permissions->group = static_cast<uint32_t>(info.st_gid);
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
    const std::string temp = host_path(output->temp_name.c_str());
    const std::string final_path = host_path(output->final_name.c_str());
    int renamed = -1;
    int saved = 0;
    struct stat info;
    if (give_final_mode(*output) != 0) {
        saved = errno;
    } else if (lstat(final_path.c_str(), &info) == 0 && refused_kind(info.st_mode, replacing)) {
        saved = EEXIST;
    } else if (replacing == OUTPUT_KEEPS_EXISTING) {
        renamed = host_rename(output->temp_name.c_str(), output->final_name.c_str());
        saved = errno;
    } else {
        renamed = std::rename(temp.c_str(), final_path.c_str());
        saved = errno;
    }
    if (renamed != 0)
        unlink(temp.c_str());
    cleanup_forget_file(temp.c_str());
    output->temp_name.clear();
    close_descriptor(output);
    errno = saved;
    return renamed == 0 ? 0 : -1;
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
    if (!output->temp_name.empty() && step_with_memory([&] {
            const std::string temp = host_path(output->temp_name.c_str());
            unlink(temp.c_str());
            cleanup_forget_file(temp.c_str());
        }))
        output->temp_name.clear();
    close_descriptor(output);
}


// ---------------------------------------------------------------------------
// Interrupts

void host_restore_on_interrupt(const char *from, const char *to)
{
    cleanup_set_restore(host_path(from).c_str(), host_path(to).c_str());
}

void host_forget_restore(void)
{
    cleanup_clear_restore();
}
