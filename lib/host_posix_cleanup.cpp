// The interrupt cleanup of the POSIX host: what a run registers here is
// removed (or renamed back) when SIGINT, SIGTERM, SIGHUP, SIGQUIT or SIGPIPE
// ends it, and the process then ends by that same signal, so that the shell
// sees how it ended.
#include "host_posix_cleanup.h"

#include <fcntl.h>
#include <time.h>
#include <limits.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace {

enum : int { SLOT_FREE = 0, SLOT_FILLING = 1, SLOT_LISTED = 2 };

// Files at once: a writer's two work files and an output per thread, with
// room to spare.
const int FILE_SLOTS = 256;
const int DIRECTORY_SLOTS = 8;

struct file_slot {
    std::atomic<int> state;
    char path[PATH_MAX];
};

struct directory_slot {
    std::atomic<int> state;
    int descriptor;
    char path[PATH_MAX];
};

struct restore_slot {
    std::atomic<int> state;
    char from[PATH_MAX];
    char to[PATH_MAX];
};

// A creation under way: the thread that makes it, and the file's path.
enum : int { CREATION_OPENING = 1, CREATION_MADE = 2 };
const int CREATION_SLOTS = 128;

struct creation_slot {
    std::atomic<int> state;
    std::atomic<long> thread;
    char path[PATH_MAX];
};

file_slot files[FILE_SLOTS];
creation_slot creations[CREATION_SLOTS];
std::atomic<bool> interrupted{false};
directory_slot directories[DIRECTORY_SLOTS];
restore_slot restore;

// Threads take, search and free slots one at a time, so that no path is
// read while another thread writes a freed slot anew.  The signal handler
// takes no lock: it reads only slots in the listed state.
std::mutex slot_changes;

const int HANDLED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

bool fits(const char *path)
{
    return std::strlen(path) < PATH_MAX;
}

// Takes a free slot of `slots` into the filling state; null when none is free.
template <typename Slot, int N>
Slot *take_slot(Slot (&slots)[N])
{
    for (Slot &slot : slots) {
        int expected = SLOT_FREE;
        if (slot.state.compare_exchange_strong(expected, SLOT_FILLING))
            return &slot;
    }
    return nullptr;
}

template <typename Slot, int N>
Slot *find_slot(Slot (&slots)[N], const char *path)
{
    for (Slot &slot : slots)
        if (slot.state.load() == SLOT_LISTED && std::strcmp(slot.path, path) == 0)
            return &slot;
    return nullptr;
}

// A rename that never replaces, fit for a signal handler.
int rename_without_replacing(const char *from, const char *to)
{
#ifdef SYS_renameat2
    if (syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP)
        return -1;
#endif
    if (link(from, to) != 0)
        return -1;
    return unlink(from);
}

// Unlinks every entry of the directory open as `descriptor` (its entries are
// plain files: a run makes nothing else there).
void empty_directory(int descriptor)
{
    alignas(8) char buffer[4096];
    for (;;) {
        lseek(descriptor, 0, SEEK_SET);
        long got = syscall(SYS_getdents64, descriptor, buffer, sizeof buffer);
        if (got <= 0)
            return;
        bool removed = false;
        for (long at = 0; at < got;) {
            // struct linux_dirent64: inode, offset, record length, type, name.
            unsigned short length;
            std::memcpy(&length, buffer + at + 16, sizeof length);
            const char *name = buffer + at + 19;
            if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
                unlinkat(descriptor, name, 0) == 0)
                removed = true;
            at += length;
        }
        if (!removed)
            return;   // nothing more that can go
    }
}

long this_thread()
{
    return syscall(SYS_gettid);
}

// Lets the creations under way on other threads come to their open's end,
// and unlinks the files they made.  A creation of this very thread that the
// signal interrupted before its open returned made nothing the handler
// knows of; it is left alone (were its open done, the file could be another
// process's of the same name).
void settle_creations()
{
    const long me = this_thread();
    for (creation_slot &slot : creations) {
        if (slot.state.load() == SLOT_FREE)
            continue;
        for (int wait = 0; wait < 2000 && slot.state.load() == CREATION_OPENING &&
                           slot.thread.load() != me;
             ++wait) {
            struct timespec pause = {0, 1000000};   // a millisecond
            nanosleep(&pause, nullptr);
        }
        if (slot.state.load() == CREATION_MADE)
            unlink(slot.path);
    }
}

void clean_up_everything()
{
    interrupted.store(true);
    settle_creations();
    for (file_slot &slot : files)
        if (slot.state.load() == SLOT_LISTED)
            unlink(slot.path);
    for (directory_slot &slot : directories)
        if (slot.state.load() == SLOT_LISTED) {
            empty_directory(slot.descriptor);
            rmdir(slot.path);
        }
    if (restore.state.load() == SLOT_LISTED)
        rename_without_replacing(restore.from, restore.to);
}

void on_interrupt(int signal_number)
{
    const int saved = errno;
    clean_up_everything();
    // End by the same signal: with its default action restored it is
    // delivered as soon as the handler returns (it is blocked until then).
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    raise(signal_number);
    errno = saved;
}

} // namespace

void cleanup_install_handlers(void)
{
    static std::atomic<bool> installed{false};
    if (installed.exchange(true))
        return;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    for (int signal_number : HANDLED_SIGNALS)
        sigaddset(&action.sa_mask, signal_number);
    for (int signal_number : HANDLED_SIGNALS) {
        struct sigaction old;
        // A signal that the caller ignored (a run started with nohup, say)
        // stays ignored.
        if (sigaction(signal_number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        sigaction(signal_number, &action, nullptr);
    }
    signal(SIGXFSZ, SIG_IGN);
}

int cleanup_begin_creation(const char *path)
{
    cleanup_install_handlers();
    if (!fits(path))
        return -1;
    int guard = 0;
    for (; guard < CREATION_SLOTS; ++guard) {
        int expected = SLOT_FREE;
        if (creations[guard].state.compare_exchange_strong(expected, SLOT_FILLING))
            break;
    }
    if (guard == CREATION_SLOTS)
        return -1;
    creation_slot &slot = creations[guard];
    std::strcpy(slot.path, path);
    slot.thread.store(this_thread());
    slot.state.store(CREATION_OPENING);
    // After the slot shows the creation: an interrupt that began before it
    // may not have seen it, so nothing is made; the process is about to end.
    if (interrupted.load()) {
        slot.state.store(SLOT_FREE);
        for (;;)
            pause();
    }
    return guard;
}

void cleanup_created(int guard)
{
    if (guard >= 0)
        creations[guard].state.store(CREATION_MADE);
}

void cleanup_end_creation(int guard)
{
    if (guard >= 0)
        creations[guard].state.store(SLOT_FREE);
}

bool cleanup_add_file(const char *path)
{
    cleanup_install_handlers();
    std::lock_guard<std::mutex> hold(slot_changes);
    if (!fits(path))
        return false;
    file_slot *slot = take_slot(files);
    if (slot == nullptr)
        return false;
    std::strcpy(slot->path, path);
    slot->state.store(SLOT_LISTED);
    return true;
}

void cleanup_forget_file(const char *path)
{
    std::lock_guard<std::mutex> hold(slot_changes);
    if (file_slot *slot = find_slot(files, path))
        slot->state.store(SLOT_FREE);
}

bool cleanup_add_directory(const char *path, int descriptor)
{
    cleanup_install_handlers();
    std::lock_guard<std::mutex> hold(slot_changes);
    if (!fits(path))
        return false;
    directory_slot *slot = take_slot(directories);
    if (slot == nullptr)
        return false;
    std::strcpy(slot->path, path);
    slot->descriptor = descriptor;
    slot->state.store(SLOT_LISTED);
    return true;
}

int cleanup_forget_directory(const char *path)
{
    std::lock_guard<std::mutex> hold(slot_changes);
    directory_slot *slot = find_slot(directories, path);
    if (slot == nullptr)
        return -1;
    const int descriptor = slot->descriptor;
    slot->state.store(SLOT_FREE);
    return descriptor;
}

bool cleanup_covers(const char *path)
{
    std::lock_guard<std::mutex> hold(slot_changes);
    const char *slash = std::strrchr(path, '/');
    if (slash == nullptr)
        return false;
    const size_t length = static_cast<size_t>(slash - path);
    for (directory_slot &slot : directories)
        if (slot.state.load() == SLOT_LISTED && std::strlen(slot.path) == length &&
            std::strncmp(slot.path, path, length) == 0)
            return true;
    return false;
}

void cleanup_set_restore(const char *from, const char *to)
{
    cleanup_install_handlers();
    restore.state.store(SLOT_FILLING);
    if (!fits(from) || !fits(to)) {
        restore.state.store(SLOT_FREE);
        return;
    }
    std::strcpy(restore.from, from);
    std::strcpy(restore.to, to);
    restore.state.store(SLOT_LISTED);
}

void cleanup_clear_restore(void)
{
    restore.state.store(SLOT_FREE);
}
