// Work directories and outputs on the POSIX host: a private directory for
// a run's work files, and outputs that appear under their names only when
// they are complete.  Both are cleaned up when an interrupt ends the run.
#include <dirent.h>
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

// Unlinks every entry of the directory `path` (a run puts only files there).
void remove_entries(const std::string &path)
{
    DIR *listing = opendir(path.c_str());
    if (listing == nullptr)
        return;
    while (struct dirent *entry = readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        unlinkat(dirfd(listing), entry->d_name, 0);
    }
    closedir(listing);
}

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

int host_make_work_directory(const char *parent, const char *stem,
                             work_directory *directory)
{
    host_remove_work_directory(directory);
    const std::string name_template = std::string(parent) + stem + "-XXXXXX";
    std::string path = host_path(name_template.c_str());
    if (mkdtemp(path.data()) == nullptr)
        return -1;
    const int descriptor = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0 || !cleanup_add_directory(path.c_str(), descriptor)) {
        const int saved = descriptor < 0 ? errno : EMFILE;
        if (descriptor >= 0)
            close(descriptor);
        rmdir(path.c_str());
        errno = saved;
        return -1;
    }
    // mkdtemp put the six characters in place of the template's last six.
    directory->name = name_template.substr(0, name_template.size() - RANDOM_CHARS) +
                      path.substr(path.size() - RANDOM_CHARS);
    return 0;
}

void host_remove_work_directory(work_directory *directory)
{
    if (directory->name.empty())
        return;
    const std::string path = host_path(directory->name.c_str());
    remove_entries(path);
    rmdir(path.c_str());
    const int descriptor = cleanup_forget_directory(path.c_str());
    if (descriptor >= 0)
        close(descriptor);
    directory->name.clear();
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
