// SPDX-License-Identifier: MIT
// The interrupt cleanup of the POSIX host: what a run registers here is
// removed (or renamed back) when SIGINT, SIGTERM, SIGHUP, SIGQUIT or SIGPIPE
// ends it, and the process then ends by that same signal, so that the shell
// sees how it ended.
#include "host_posix_cleanup.h"
#include "host.h"

#include <fcntl.h>
#include <time.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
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

// A table of paths.  The slots' states lie together, apart from their
// paths: a search reads the states alone, so that only the pages of the
// slots in use are ever touched (a path takes a page; searching slots that
// each held their state beside their path would make the whole table
// resident).
template <int N>
struct path_slots {
    static constexpr int COUNT = N;
    std::atomic<int> state[N];
    char path[N][PATH_MAX];
};

struct restore_slot {
    std::atomic<int> state;
    char from[PATH_MAX];
    char to[PATH_MAX];
};

// A creation under way: the thread that makes it, and the file's path.
enum : int { CREATION_OPENING = 1, CREATION_MADE = 2 };
const int CREATION_SLOTS = 128;

path_slots<FILE_SLOTS> files;
path_slots<CREATION_SLOTS> creations;
std::atomic<long> creating_thread[CREATION_SLOTS];
std::atomic<bool> interrupted{false};
path_slots<DIRECTORY_SLOTS> directories;
int directory_descriptor[DIRECTORY_SLOTS];
int parent_descriptor[DIRECTORY_SLOTS];
restore_slot restore;

// Threads take, search and free slots one at a time, so that no path is
// read while another thread writes a freed slot anew.  The signal handler
// takes no lock: it reads only slots in the listed state.
std::mutex slot_changes;

// Odd while a directory slot is filled or freed (under slot_changes), and
// counted on after: a search of the directories that saw it even and
// unchanged around it read no slot as it was written anew.
std::atomic<unsigned> directory_changes{0};

// Marks the directory slots changing for as long as it lives (with
// slot_changes held).
struct directory_change {
    directory_change() { directory_changes.fetch_add(1, std::memory_order_acq_rel); }
    ~directory_change() { directory_changes.fetch_add(1, std::memory_order_release); }
    directory_change(const directory_change &) = delete;
    directory_change &operator=(const directory_change &) = delete;
};

// The descriptor of the listed work directory that holds `path` directly
// (its first `length` bytes name it), with the offset of its last
// component in `*last`; -1 when none does.
int listed_directory_holding(const char *path, size_t length, size_t *last)
{
    for (int k = 0; k < DIRECTORY_SLOTS; ++k)
        if (directories.state[k].load() == SLOT_LISTED &&
            std::strlen(directories.path[k]) == length &&
            std::strncmp(directories.path[k], path, length) == 0) {
            *last = length + 1;
            return directory_descriptor[k];
        }
    return -1;
}

const int HANDLED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

bool fits(const char *path)
{
    return std::strlen(path) < PATH_MAX;
}

// Takes a free slot of `slots` into the filling state; -1 when none is free.
template <typename Slots>
int take_slot(Slots &slots)
{
    for (int k = 0; k < Slots::COUNT; ++k) {
        int expected = SLOT_FREE;
        if (slots.state[k].compare_exchange_strong(expected, SLOT_FILLING))
            return k;
    }
    return -1;
}

// The listed slot of `path`, or -1.
template <typename Slots>
int find_slot(const Slots &slots, const char *path)
{
    for (int k = 0; k < Slots::COUNT; ++k)
        if (slots.state[k].load() == SLOT_LISTED && std::strcmp(slots.path[k], path) == 0)
            return k;
    return -1;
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
// plain files: a run makes nothing else there); true when it is empty.
bool empty_directory(int descriptor)
{
    alignas(8) char buffer[4096];
    for (;;) {
        if (lseek(descriptor, 0, SEEK_SET) != 0)
            return false;
        long got = syscall(SYS_getdents64, descriptor, buffer, sizeof buffer);
        if (got < 0)
            return false;
        bool removed = false, left = false;
        for (long at = 0; at < got;) {
            // struct linux_dirent64: inode, offset, record length, type, name.
            unsigned short length;
            std::memcpy(&length, buffer + at + 16, sizeof length);
            const char *name = buffer + at + 19;
            at += length;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            if (unlinkat(descriptor, name, 0) == 0)
                removed = true;
            else
                left = true;
        }
        if (!removed)
            return !left;   // nothing more that can go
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
    for (int k = 0; k < CREATION_SLOTS; ++k) {
        const std::atomic<int> &state = creations.state[k];
        if (state.load() == SLOT_FREE)
            continue;
        for (int wait = 0; wait < 2000 && state.load() == CREATION_OPENING &&
                           creating_thread[k].load() != me;
             ++wait) {
            struct timespec pause = {0, 1000000};   // a millisecond
            nanosleep(&pause, nullptr);
        }
        if (state.load() == CREATION_MADE)
            unlink(creations.path[k]);
    }
}

void clean_up_everything()
{
    interrupted.store(true);
    settle_creations();
    for (int k = 0; k < FILE_SLOTS; ++k)
        if (files.state[k].load() == SLOT_LISTED)
            unlink(files.path[k]);
    for (int k = 0; k < DIRECTORY_SLOTS; ++k)
        if (directories.state[k].load() == SLOT_LISTED) {
            const char *slash = std::strrchr(directories.path[k], '/');
            remove_held_directory(directory_descriptor[k], parent_descriptor[k],
                                  slash != nullptr ? slash + 1 : directories.path[k]);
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

// The signal mask of this thread before its outermost block, and the depth
// of its blocks.
thread_local sigset_t mask_before_block;
thread_local int block_depth = 0;

} // namespace

int remove_held_directory(int descriptor, int parent, const char *name)
{
    if (!empty_directory(descriptor))
        return -1;
    struct stat held, named;
    if (fstat(descriptor, &held) != 0)
        return -1;
    if (fstatat(parent, name, &named, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : -1;   // renamed away, and nothing put there
    if (held.st_dev != named.st_dev || held.st_ino != named.st_ino)
        return 0;   // renamed away: what has its name now is not the run's
    return unlinkat(parent, name, AT_REMOVEDIR);
}

void cleanup_block_signals(void)
{
    if (block_depth++ > 0)
        return;
    sigset_t handled;
    sigemptyset(&handled);
    for (int signal_number : HANDLED_SIGNALS)
        sigaddset(&handled, signal_number);
    pthread_sigmask(SIG_BLOCK, &handled, &mask_before_block);
}

void cleanup_unblock_signals(void)
{
    if (block_depth <= 0 || --block_depth > 0)
        return;
    // A signal that came meanwhile is delivered now, with the new name on
    // the list.
    pthread_sigmask(SIG_SETMASK, &mask_before_block, nullptr);
}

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
    cleanup_block_signals();
    if (!fits(path))
        return -1;
    const int guard = take_slot(creations);
    if (guard < 0)
        return -1;
    std::strcpy(creations.path[guard], path);
    creating_thread[guard].store(this_thread());
    creations.state[guard].store(CREATION_OPENING);
    // After the slot shows the creation: an interrupt that began before it
    // may not have seen it, so nothing is made; the process is about to end.
    if (interrupted.load()) {
        creations.state[guard].store(SLOT_FREE);
        for (;;)
            pause();
    }
    return guard;
}

void cleanup_created(int guard)
{
    if (guard >= 0)
        creations.state[guard].store(CREATION_MADE);
}

void cleanup_end_creation(int guard)
{
    if (guard >= 0)
        creations.state[guard].store(SLOT_FREE);
    const int saved = errno;
    cleanup_unblock_signals();
    errno = saved;
}

bool cleanup_add_file(const char *path)
{
    cleanup_install_handlers();
    std::lock_guard<std::mutex> hold(slot_changes);
    if (!fits(path))
        return false;
    const int k = take_slot(files);
    if (k < 0)
        return false;
    std::strcpy(files.path[k], path);
    files.state[k].store(SLOT_LISTED);
    return true;
}

void cleanup_forget_file(const char *path)
{
    std::lock_guard<std::mutex> hold(slot_changes);
    const int k = find_slot(files, path);
    if (k >= 0)
        files.state[k].store(SLOT_FREE);
}

bool cleanup_add_directory(const char *path, int descriptor, int parent)
{
    cleanup_install_handlers();
    std::lock_guard<std::mutex> hold(slot_changes);
    if (!fits(path))
        return false;
    const directory_change change;
    const int k = take_slot(directories);
    if (k < 0)
        return false;
    std::strcpy(directories.path[k], path);
    directory_descriptor[k] = descriptor;
    parent_descriptor[k] = parent;
    directories.state[k].store(SLOT_LISTED);
    return true;
}

bool cleanup_forget_directory(const char *path, int *descriptor, int *parent)
{
    std::lock_guard<std::mutex> hold(slot_changes);
    const int k = find_slot(directories, path);
    if (k < 0)
        return false;
    const directory_change change;
    *descriptor = directory_descriptor[k];
    *parent = parent_descriptor[k];
    directories.state[k].store(SLOT_FREE);
    return true;
}

int cleanup_directory_holding(const char *path, size_t *last)
{
    const char *slash = std::strrchr(path, '/');
    if (slash == nullptr)
        return -1;
    const size_t length = static_cast<size_t>(slash - path);
    // Every open asks, on every thread: the directories are searched
    // without the lock where none changed meanwhile.
    const unsigned before = directory_changes.load(std::memory_order_acquire);
    if (before % 2 == 0) {
        const int found = listed_directory_holding(path, length, last);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (directory_changes.load(std::memory_order_relaxed) == before)
            return found;
    }
    std::lock_guard<std::mutex> hold(slot_changes);
    return listed_directory_holding(path, length, last);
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

void host_fail_for_memory(void)
{
    clean_up_everything();
    con_write_ascii("\nfile error [ not enough memory ]\n");
}
