// SPDX-License-Identifier: MIT
// The host layer: DOS names on the POSIX file system, the rename that never
// replaces, the free-disk-space report and the Shift-JIS console.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host.h"
#include "shown_names.h"
#include "magimage_internal.h"
#include "test_support.h"

namespace {

// Bytes written as hexadecimal pairs: "81 A1" is "\x81\xA1".
std::string bytes(const char *hex)
{
    std::string out;
    for (const char *p = hex; p[0] != '\0'; ++p) {
        if (p[0] == ' ')
            continue;
        out.push_back(static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16)));
        ++p;
    }
    return out;
}

class HostFiles : public ::testing::Test {
protected:
    void SetUp() override { dir = make_scratch_dir("host"); }
    void TearDown() override { remove_tree(dir); }
    // The scratch path of `name` ('/' throughout).
    std::string at(const std::string &name) const { return dir + "/" + name; }
    // The same path as the programs would spell it, with backslashes.
    std::string dos(const std::string &name) const { return dir + "\\" + name; }
    std::string dir;
};

// ---------------------------------------------------------------------------
// Memory

#ifdef __GLIBC__
// Once a tool keeps what it frees, a block of a megabyte comes from the heap
// (no mapping of its own, which its freeing would undo at once), and what
// is freed stays with the process for the next block.
TEST(KeepFreedMemory, BlocksOfAMegabyteComeFromTheHeapAndStayWhenFreed)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' allocator keeps its own counts";
#endif
    host_keep_freed_memory();
    const size_t mapped = mallinfo2().hblkhd;
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i < 4; ++i) {
        blocks.emplace_back(new char[1024 * 1024]);
        std::memset(blocks.back().get(), i, 1024 * 1024);
    }
    EXPECT_EQ(mallinfo2().hblkhd, mapped);
    const size_t held = mallinfo2().arena;
    blocks.clear();
    EXPECT_GE(mallinfo2().arena, held);
    EXPECT_GE(mallinfo2().fordblks, size_t{4 * 1024 * 1024});
}
#endif

// ---------------------------------------------------------------------------
// Names

TEST(HostPath, EveryBackslashBecomesASlash)
{
    const struct {
        const char *name;
        const char *path;
    } cases[] = {
        {"D:\\WORK\\A.px", "D:/WORK/A.px"},
        {"/tmp\\A.px", "/tmp/A.px"},
        {"/tmp\\\\1.$$$", "/tmp//1.$$$"},
        {"plain.mag", "plain.mag"},
        {"dir/sub\\x", "dir/sub/x"},
        {"\\", "/"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(host_path(c.name), c.path) << c.name;
}

TEST_F(HostFiles, ANameWithBackslashesReachesTheFileAtTheSlashedPath)
{
    ASSERT_EQ(mkdir(at("DIR").c_str(), 0755), 0);
    FILE *out = host_open(dos("DIR\\NAME").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fputs("abc", out);
    std::fclose(out);
    EXPECT_EQ(read_file(at("DIR/NAME")), "abc");
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{"DIR"});   // no file "DIR\NAME"

    EXPECT_EQ(host_file_size(dos("DIR\\NAME").c_str()), 3);
    EXPECT_EQ(host_same_file(dos("DIR\\NAME").c_str(), at("DIR/NAME").c_str()), 1);
    FILE *in = host_open(dos("DIR\\NAME").c_str(), "rb");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(host_getc(in), 'a');
    std::fclose(in);

    EXPECT_EQ(host_rename(dos("DIR\\NAME").c_str(), dos("DIR\\OTHER").c_str()), 0);
    EXPECT_EQ(list_dir(at("DIR")), std::vector<std::string>{"OTHER"});
    EXPECT_EQ(host_remove(dos("DIR\\OTHER").c_str()), 0);
    EXPECT_TRUE(list_dir(at("DIR")).empty());
}

TEST_F(HostFiles, ADirectoryIsNoFileToOpen)
{
    ASSERT_EQ(mkdir(at("DIR").c_str(), 0755), 0);
    for (const char *mode : {"rb", "r", "wb", "ab", "r+b"}) {
        errno = 0;
        EXPECT_EQ(host_open(at("DIR").c_str(), mode), nullptr) << mode;
        EXPECT_EQ(errno, EISDIR) << mode;
    }
    EXPECT_TRUE(path_exists(at("DIR")));
}

TEST_F(HostFiles, FileSize)
{
    write_file(at("EMPTY"), "");
    write_file(at("SOME"), std::string(70000, 'x'));
    ASSERT_EQ(mkdir(at("DIR").c_str(), 0755), 0);
    EXPECT_EQ(host_file_size(at("EMPTY").c_str()), 0);
    EXPECT_EQ(host_file_size(at("SOME").c_str()), 70000);
    EXPECT_EQ(host_file_size(at("MISSING").c_str()), -1);
    EXPECT_EQ(host_file_size(at("DIR").c_str()), -1);
}

TEST_F(HostFiles, SameFileByDeviceAndInode)
{
    write_file(at("A"), "a");
    write_file(at("B"), "a");
    ASSERT_EQ(mkdir(at("DIR").c_str(), 0755), 0);
    ASSERT_EQ(link(at("A").c_str(), at("HARD").c_str()), 0);
    ASSERT_EQ(symlink(at("A").c_str(), at("SOFT").c_str()), 0);
    EXPECT_EQ(host_same_file(at("A").c_str(), at("A").c_str()), 1);
    EXPECT_EQ(host_same_file(at("A").c_str(), (dir + "/DIR/../A").c_str()), 1);
    EXPECT_EQ(host_same_file(at("A").c_str(), dos("DIR\\..\\A").c_str()), 1);
    EXPECT_EQ(host_same_file(at("A").c_str(), at("HARD").c_str()), 1);
    EXPECT_EQ(host_same_file(at("SOFT").c_str(), at("A").c_str()), 1);
    EXPECT_EQ(host_same_file(at("A").c_str(), at("B").c_str()), 0);   // equal bytes only
    EXPECT_EQ(host_same_file(at("A").c_str(), at("MISSING").c_str()), 0);
    EXPECT_EQ(host_same_file(at("MISSING").c_str(), at("MISSING").c_str()), 0);
}

// ---------------------------------------------------------------------------
// Rename

TEST_F(HostFiles, RenameGivesTheFileItsNewName)
{
    write_file(at("OLD"), "old bytes");
    EXPECT_EQ(host_rename(at("OLD").c_str(), at("NEW").c_str()), 0);
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{"NEW"});
    EXPECT_EQ(read_file(at("NEW")), "old bytes");
}

TEST_F(HostFiles, RenameNeverReplacesAnExistingFile)
{
    write_file(at("OLD"), "old bytes");
    write_file(at("TAKEN"), "taken bytes");
    EXPECT_EQ(host_rename(at("OLD").c_str(), at("TAKEN").c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read_file(at("OLD")), "old bytes");
    EXPECT_EQ(read_file(at("TAKEN")), "taken bytes");

    // Nor an existing directory, nor the file itself.
    ASSERT_EQ(mkdir(at("DIR").c_str(), 0755), 0);
    EXPECT_EQ(host_rename(at("OLD").c_str(), at("DIR").c_str()), -1);
    EXPECT_EQ(host_rename(at("OLD").c_str(), at("OLD").c_str()), -1);
    EXPECT_EQ(read_file(at("OLD")), "old bytes");
    EXPECT_TRUE(list_dir(at("DIR")).empty());
}

// What an output's rename into place may take the place of, by what it is
// asked to replace: never a pipe or a directory, a link only as a name
// (what it names stays), a plain file when allowed.
TEST_F(HostFiles, AnOutputTakesItsNameAsItsReplacingAllows)
{
    struct { output_replacing replacing; const char *there; bool taken; } cases[] = {
        {OUTPUT_KEEPS_EXISTING, nullptr, true},
        {OUTPUT_KEEPS_EXISTING, "PLAIN", false},
        {OUTPUT_REPLACES_FILE, "PLAIN", true},
        {OUTPUT_REPLACES_FILE, "LINK", false},
        {OUTPUT_REPLACES_NAME, "PLAIN", true},
        {OUTPUT_REPLACES_NAME, "LINK", true},
    };
    for (const auto &c : cases) {
        const std::string there = c.there != nullptr ? c.there : "none";
        SCOPED_TRACE(there + " " + std::to_string(c.replacing));
        remove_tree(dir);
        dir = make_scratch_dir("host");
        write_file(at("TARGET"), "the link's target");
        if (there == "PLAIN")
            write_file(at("OUT"), "old bytes");
        if (there == "LINK") {
            ASSERT_EQ(symlink("TARGET", at("OUT").c_str()), 0);
        }
        host_output output;
        ASSERT_EQ(host_begin_output(dos("OUT").c_str(), &output), 0);
        std::fputs("new bytes", output.stream);
        EXPECT_EQ(host_commit_output(&output, c.replacing), c.taken ? 0 : -1);
        EXPECT_EQ(read_file(at("TARGET")), "the link's target");
        if (c.taken) {
            struct stat info;
            ASSERT_EQ(lstat(at("OUT").c_str(), &info), 0);
            EXPECT_TRUE(S_ISREG(info.st_mode));
            EXPECT_EQ(read_file(at("OUT")), "new bytes");
        }
        // No temporary file is left, whatever happened.
        EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"OUT", "TARGET"})) << there;
    }

    // A pipe or a directory of that name is refused before anything is made.
    ASSERT_EQ(mkfifo(at("PIPE").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(at("DIR").c_str(), 0755), 0);
    for (const char *name : {"PIPE", "DIR"}) {
        host_output output;
        EXPECT_EQ(host_begin_output(at(name).c_str(), &output), -1) << name;
        EXPECT_EQ(output.stream, nullptr);
    }
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"DIR", "OUT", "PIPE", "TARGET"}));
}

// A work file is a new private file: never made through a link or over a
// file that is there, and readable by its user alone.
TEST_F(HostFiles, AWorkFileIsNewAndPrivate)
{
    FILE *file = host_open(dos("W.px").c_str(), "wbx");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    struct stat info;
    ASSERT_EQ(stat(at("W.px").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    write_file(at("TARGET"), "someone's");
    ASSERT_EQ(symlink("TARGET", at("LINK.px").c_str()), 0);
    ASSERT_EQ(symlink("ABSENT", at("DANGLING.px").c_str()), 0);
    for (const char *name : {"W.px", "LINK.px", "DANGLING.px"}) {
        errno = 0;
        EXPECT_EQ(host_open(at(name).c_str(), "wbx"), nullptr) << name;
        EXPECT_EQ(errno, EEXIST) << name;
    }
    EXPECT_EQ(read_file(at("TARGET")), "someone's");
    EXPECT_FALSE(path_exists(at("ABSENT")));
    EXPECT_EQ(host_remove(dos("W.px").c_str()), 0);
}

// A work file in a buffer the host lends goes to its file only when it is
// closed, whole, in one piece; it is read back through the same buffer,
// which the host lends again once it is given back.
TEST_F(HostFiles, AWorkFileInALentBufferGoesOutWholeAsItClosesAndTheBufferIsLentAgain)
{
    std::string bytes;
    for (int i = 0; bytes.size() < 100000; ++i)
        bytes += std::to_string(i) + ",";
    char *lent = nullptr;
    {
        host_stream_buffer buffer;
        FILE *file = host_open_buffered(dos("W.px").c_str(), "wbx", &buffer);
        ASSERT_NE(file, nullptr);
        ASSERT_NE(buffer.bytes, nullptr);
        lent = buffer.bytes;
        for (size_t at = 0; at < bytes.size(); at += 1000)
            ASSERT_EQ(std::fwrite(bytes.data() + at, 1, std::min<size_t>(1000, bytes.size() - at),
                                  file),
                      std::min<size_t>(1000, bytes.size() - at));
        struct stat info;
        ASSERT_EQ(stat(at("W.px").c_str(), &info), 0);
        EXPECT_EQ(info.st_size, 0) << "written before it was closed";
        EXPECT_EQ(std::fclose(file), 0);
    }
    EXPECT_EQ(read_file(at("W.px")), bytes);
    host_stream_buffer again;
    FILE *file = host_open_buffered(dos("W.px").c_str(), "rb", &again);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(again.bytes, lent);
    std::string read(bytes.size() + 1, '\0');
    EXPECT_EQ(std::fread(read.data(), 1, read.size(), file), bytes.size());
    read.resize(bytes.size());
    EXPECT_EQ(read, bytes);
    std::fclose(file);
    EXPECT_EQ(host_remove(dos("W.px").c_str()), 0);
}

// An output is its user's alone while it is written, whatever the umask
// (here none), and gets its final mode only as it takes its name: the
// permissions it was given (without set-id bits), or 0666 less the umask of
// the process.
TEST_F(HostFiles, AnOutputIsPrivateUntilItTakesItsName)
{
    const mode_t process_mask = umask(0);
    umask(process_mask);
    host_permissions given;
    given.known = true;
    given.mode = 0750;
    given.owner = geteuid();
    given.group = getegid();
    const host_permissions *const choices[] = {&given, nullptr};
    for (const host_permissions *taken : choices) {
        SCOPED_TRACE(taken != nullptr ? "given" : "none");
        const mode_t old_mask = umask(0);
        host_output output;
        ASSERT_EQ(host_begin_output(dos("OUT").c_str(), &output), 0);
        if (taken != nullptr) {
            ASSERT_EQ(host_take_permissions(&output, *taken), 0);
        }
        std::fputs("new bytes", output.stream);
        ASSERT_EQ(host_finish_output(&output), 0);
        umask(old_mask);
        const std::string temp = at(output.temp_name.substr(output.temp_name.rfind('\\') + 1));
        struct stat info;
        ASSERT_EQ(stat(temp.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_EQ(read_file(temp), "new bytes");
        ASSERT_EQ(host_commit_output(&output, OUTPUT_REPLACES_FILE), 0);
        ASSERT_EQ(stat(at("OUT").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, taken != nullptr ? 0750u : 0666u & ~process_mask);
        EXPECT_EQ(list_dir(dir), std::vector<std::string>{"OUT"});
    }
}

// The permissions of an open file are asked of it, not of its name: a file
// that has gone from its name, or whose name now leads elsewhere, still
// tells its own; set-id bits are never among them.
TEST_F(HostFiles, PermissionsAreThoseOfTheOpenFile)
{
    write_file(at("PIC"), "picture");
    ASSERT_EQ(chmod(at("PIC").c_str(), 06751), 0);
    FILE *stream = host_open(dos("PIC").c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(rename(at("PIC").c_str(), at("PIC.bak").c_str()), 0);
    write_file(at("ELSE"), "else");
    ASSERT_EQ(chmod(at("ELSE").c_str(), 0600), 0);
    ASSERT_EQ(symlink("ELSE", at("PIC").c_str()), 0);
    host_permissions permissions;
    EXPECT_EQ(host_stream_permissions(stream, &permissions), 0);
    std::fclose(stream);
    EXPECT_TRUE(permissions.known);
    EXPECT_EQ(permissions.mode, 0751u);
    EXPECT_EQ(permissions.owner, geteuid());
    EXPECT_EQ(permissions.group, getegid());
    host_output output;
    EXPECT_EQ(host_take_permissions(&output, permissions), -1);   // not begun
    EXPECT_EQ(host_take_permissions(&output, host_permissions()), -1);
}

// A work directory renamed away, and in its place a link to another
// directory: every call on a name in the work directory still reaches the
// directory itself, and its removal empties it and leaves the link.
TEST_F(HostFiles, AWorkDirectoryIsReachedThroughItsOpenDirectoryNeverThroughItsName)
{
    ASSERT_EQ(mkdir(at("other").c_str(), 0755), 0);
    write_file(at("other/kept"), "another directory's");
    work_directory work;
    ASSERT_EQ(host_make_work_directory((dir + "\\").c_str(), "run", &work), 0);
    const std::string made = at(work.name.substr(work.name.rfind('\\') + 1));
    std::string name;
    ASSERT_TRUE(host_writer_directory(&name));
    EXPECT_EQ(name, work.name);
    ASSERT_EQ(rename(made.c_str(), at("moved").c_str()), 0);
    ASSERT_EQ(symlink(at("other").c_str(), made.c_str()), 0);

    FILE *file = host_open(work_file_path(work, "A.px").c_str(), "wbx");
    ASSERT_NE(file, nullptr);
    std::fputs("work", file);
    std::fclose(file);
    EXPECT_EQ(read_file(at("moved/A.px")), "work");
    EXPECT_EQ(host_file_size(work_file_path(work, "A.px").c_str()), 4);
    EXPECT_EQ(host_entry_exists(work_file_path(work, "A.px").c_str()), 1);
    EXPECT_EQ(host_entry_exists(work_file_path(work, "kept").c_str()), 0);
    EXPECT_EQ(host_open(work_file_path(work, "kept").c_str(), "rb"), nullptr);
    EXPECT_EQ(host_rename(work_file_path(work, "A.px").c_str(),
                          work_file_path(work, "B.px").c_str()),
              0);
    file = host_open(work_file_path(work, "B.px").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_EQ(host_remove(work_file_path(work, "kept").c_str()), -1);
    file = host_open(work_file_path(work, "C.px").c_str(), "wbx");
    ASSERT_NE(file, nullptr);
    std::fclose(file);

    EXPECT_EQ(host_remove_work_directory(&work), 0);
    EXPECT_TRUE(work.name.empty());
    EXPECT_FALSE(host_writer_directory(&name));
    EXPECT_EQ(list_dir(at("moved")), std::vector<std::string>{});
    struct stat info;
    ASSERT_EQ(lstat(made.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(list_dir(at("other")), std::vector<std::string>{"kept"});
    EXPECT_EQ(read_file(at("other/kept")), "another directory's");
}

// The free-name probe of the writer's work files: an entry of any kind
// takes its name, and none is opened or followed (a pipe opened for reading
// would wait for a writer for ever).
TEST_F(HostFiles, AnEntryOfAnyKindTakesAWorkFileNameUnopened)
{
    ASSERT_EQ(mkfifo(at("mag0.$$$").c_str(), 0666), 0);
    ASSERT_EQ(symlink("ABSENT", at("mag1.$$$").c_str()), 0);
    ASSERT_EQ(symlink("mag0.$$$", at("mag2.$$$").c_str()), 0);
    ASSERT_EQ(mkdir(at("mag3.$$$").c_str(), 0755), 0);
    for (const char *name : {"mag0.$$$", "mag1.$$$", "mag2.$$$", "mag3.$$$"})
        EXPECT_EQ(file_exists(dos(name).c_str()), 1) << name;
    EXPECT_EQ(file_exists(dos("mag4.$$$").c_str()), 0);

    temp_name_generator names;
    init_temp_name(&names, "mag");
    names.directory = dir.c_str();
    char buffer[NAME_BUFFER_SIZE];
    ASSERT_NE(make_temp_name(&names, buffer), nullptr);
    EXPECT_STREQ(buffer, "mag4.$$$");
    EXPECT_FALSE(path_exists(at("ABSENT")));
    struct stat info;
    ASSERT_EQ(lstat(at("mag0.$$$").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(HostFiles, RenameOfAMissingFileFailsAndCreatesNothing)
{
    EXPECT_EQ(host_rename(at("MISSING").c_str(), at("NEW").c_str()), -1);
    EXPECT_TRUE(list_dir(dir).empty());
}

// Runs `body` in a child process whose renameat2 system call fails with
// `error` (a seccomp filter), as on a file system that refuses the
// no-replace flag.  The child's exit status is `body`'s answer; 77 when the
// filter cannot be installed here.
int with_renameat2_failing(int error, const std::function<int()> &body)
{
    pid_t child = fork();
    if (child == 0) {
        struct sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 0, 1),
            BPF_STMT(BPF_RET | BPF_K,
                     SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]),
                                     filter};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            _exit(77);
        // The filter is in force: the call itself now fails so.
        if (syscall(SYS_renameat2, AT_FDCWD, "/nonexistent-a", AT_FDCWD, "/nonexistent-b", 0) != -1 ||
            errno != error)
            _exit(78);
        _exit(body());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST_F(HostFiles, WhereTheFileSystemRefusesTheFlagLinkAndUnlinkStillNeverReplace)
{
    for (int error : {EINVAL, ENOSYS, ENOTSUP}) {
        SCOPED_TRACE(error);
        write_file(at("OLD"), "old bytes");
        write_file(at("SECOND"), "second bytes");
        write_file(at("TAKEN"), "taken bytes");
        const int answer = with_renameat2_failing(error, [&] {
            int moved = host_rename(at("OLD").c_str(), at("NEW").c_str());
            int refused = host_rename(at("SECOND").c_str(), at("TAKEN").c_str());
            int refused_errno = errno;
            return (moved == 0 ? 0 : 1) | (refused == -1 ? 0 : 2) |
                   (refused_errno == EEXIST ? 0 : 4);
        });
        if (answer == 77)
            GTEST_SKIP() << "seccomp filters cannot be installed here";
        ASSERT_EQ(answer, 0);
        EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"NEW", "SECOND", "TAKEN"}));
        EXPECT_EQ(read_file(at("NEW")), "old bytes");
        EXPECT_EQ(read_file(at("SECOND")), "second bytes");
        EXPECT_EQ(read_file(at("TAKEN")), "taken bytes");
        remove_tree(dir);
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    }
}

TEST_F(HostFiles, AnyOtherRefusalOfTheRenameIsAFailureWithoutFallback)
{
    write_file(at("OLD"), "old bytes");
    const int answer = with_renameat2_failing(EPERM, [&] {
        return host_rename(at("OLD").c_str(), at("NEW").c_str()) == -1 && errno == EPERM ? 0 : 1;
    });
    if (answer == 77)
        GTEST_SKIP() << "seccomp filters cannot be installed here";
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{"OLD"});
}

// ---------------------------------------------------------------------------
// Free disk space

TEST(DriveNumber, FromTheFirstCharacterInEightBits)
{
    const struct {
        const char *prefix;
        int drive;
    } cases[] = {
        {"A:\\", 1}, {"a:\\", 1}, {"B:\\", 2}, {"c:\\tmp\\", 3}, {"C:\\TMP\\", 3},
        {"Z:\\", 26}, {"z:\\", 26},
        {"`", 0x60 - 0x40},                 // 0x60 is not above 0x60
        {"/tmp\\", 0x2F - 0x40 + 256},      // wraps around in 8 bits
        {"\\WORK\\", 0x5C - 0x40},
        {"\x81", 0x81 - 0x60},
        {"\xFF", 0xFF - 0x60},
        {"", 256 - 0x40},
    };
    for (const auto &c : cases)
        EXPECT_EQ(drive_number(c.prefix), c.drive) << c.prefix;
}

// The largest figure a report gives: 512 * 64 * 65535 bytes.
constexpr int64_t LARGEST_REPORT = 2147450880;

TEST(DiskReport, ExactToTheSectorUntilTheClustersRunOut)
{
    for (uint64_t free_bytes : {uint64_t{0}, uint64_t{1}, uint64_t{511}, uint64_t{512},
                                uint64_t{513}, uint64_t{4096}, uint64_t{1568008},
                                uint64_t{65535} * 512, uint64_t{65535} * 512 + 511}) {
        const disk_free_report report = disk_report_for_bytes(free_bytes);
        EXPECT_EQ(disk_free_bytes(&report), static_cast<int64_t>(free_bytes / 512 * 512))
            << free_bytes;
        EXPECT_EQ(report.bytes_per_sector, 512) << free_bytes;
    }
}

TEST(DiskReport, LargeDisksReportAtMostAboutTwoGigabytesNeverANegativeFigure)
{
    const uint64_t sizes[] = {
        uint64_t{65536} * 512, uint64_t{1} << 30, uint64_t{1568008} * 100,
        LARGEST_REPORT - 1, LARGEST_REPORT, LARGEST_REPORT + 1, INT32_MAX,
        uint64_t{1} << 31, uint64_t{1} << 32, (uint64_t{1} << 32) + 512,
        uint64_t{1} << 40, UINT64_MAX,
    };
    for (uint64_t free_bytes : sizes) {
        SCOPED_TRACE(free_bytes);
        const disk_free_report report = disk_report_for_bytes(free_bytes);
        const int64_t product = int64_t{report.bytes_per_sector} * report.sectors_per_cluster *
                                report.available_clusters;
        ASSERT_LE(product, INT32_MAX);
        EXPECT_EQ(disk_free_bytes(&report), product);
        const int64_t wanted = static_cast<int64_t>(std::min<uint64_t>(free_bytes, LARGEST_REPORT));
        // Never more than there is, and less by under one cluster.
        EXPECT_LE(product, wanted);
        EXPECT_GT(product, wanted - int64_t{report.bytes_per_sector} * report.sectors_per_cluster);
    }
    const disk_free_report huge = disk_report_for_bytes(uint64_t{1} << 40);
    EXPECT_EQ(disk_free_bytes(&huge), LARGEST_REPORT);
}

TEST_F(HostFiles, FreeSpaceOfTheDirectoryThePrefixNames)
{
    struct statvfs space;
    ASSERT_EQ(statvfs(dir.c_str(), &space), 0);
    ASSERT_EQ(mkdir(at("WORK").c_str(), 0755), 0);
    disk_free_report report{1, 1, 1};
    const std::string prefix = dos("WORK\\");
    host_disk_free(drive_number(prefix.c_str()), prefix.c_str(), &report);
    EXPECT_EQ(report.bytes_per_sector, 512);
    const int64_t reported = disk_free_bytes(&report);
    EXPECT_GE(reported, 0);
    EXPECT_LE(reported, LARGEST_REPORT);
    if (uint64_t{space.f_bavail} * space.f_frsize >= uint64_t{1} << 20) {
        EXPECT_GT(reported, 0);
    }
}

TEST_F(HostFiles, APrefixThatNamesNoDirectoryReportsZero)
{
    write_file(at("FILE"), "x");
    for (const std::string &prefix : {dos("MISSING\\"), dos("FILE\\"), at("FILE"), std::string()}) {
        disk_free_report report{1, 1, 1};
        host_disk_free(3, prefix.c_str(), &report);
        EXPECT_EQ(report.available_clusters, 0) << prefix;
        EXPECT_EQ(report.bytes_per_sector, 0) << prefix;
        EXPECT_EQ(report.sectors_per_cluster, 0) << prefix;
        EXPECT_EQ(disk_free_bytes(&report), 0) << prefix;
    }
}

// ---------------------------------------------------------------------------
// Console

TEST(ToShiftJis, EveryJapaneseTextOfThePrograms)
{
    const struct {
        const char *utf8;
        const char *sjis;
    } cases[] = {
        {"■",
         "81 A1"},
        {"背景画像　 重ねる画像  データファイル名",
         "94 77 8C 69 89 E6 91 9C 81 40 20 8F 64 82 CB 82 E9 89 E6 91 9C 20 20 83 "
         "66 81 5B 83 5E 83 74 83 40 83 43 83 8B 96 BC"},
        {"データファイル名のデフォルトは、quoralen.da2です．",
         "83 66 81 5B 83 5E 83 74 83 40 83 43 83 8B 96 BC 82 CC 83 66 83 74 83 48 "
         "83 8B 83 67 82 CD 81 41 71 75 6F 72 61 6C 65 6E 2E 64 61 32 82 C5 82 B7 "
         "81 44"},
        {"version 0.1～0.3とは、非互換です．",
         "76 65 72 73 69 6F 6E 20 30 2E 31 81 60 30 2E 33 82 C6 82 CD 81 41 94 F1 "
         "8C DD 8A B7 82 C5 82 B7 81 44"},
        {"このプログラムはテストバージョンです．",
         "82 B1 82 CC 83 76 83 8D 83 4F 83 89 83 80 82 CD 83 65 83 58 83 67 83 6F "
         "81 5B 83 57 83 87 83 93 82 C5 82 B7 81 44"},
        {"従って、必ずしも期待した結果が得られるとは限りません．",
         "8F 5D 82 C1 82 C4 81 41 95 4B 82 B8 82 B5 82 E0 8A FA 91 D2 82 B5 82 BD "
         "8C 8B 89 CA 82 AA 93 BE 82 E7 82 EA 82 E9 82 C6 82 CD 8C C0 82 E8 82 DC "
         "82 B9 82 F1 81 44"},
        {"ご了承下さい．",
         "82 B2 97 B9 8F B3 89 BA 82 B3 82 A2 81 44"},
        {"ver0.1～0.3のDatafileをver1.0以降用に変換します．",
         "76 65 72 30 2E 31 81 60 30 2E 33 82 CC 44 61 74 61 66 69 6C 65 82 F0 76 "
         "65 72 31 2E 30 88 C8 8D 7E 97 70 82 C9 95 CF 8A B7 82 B5 82 DC 82 B7 81 "
         "44"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(to_shift_jis(c.utf8), bytes(c.sjis)) << c.utf8;
}

TEST(ToShiftJis, WhatCannotBeConvertedPassesThroughUnchanged)
{
    const struct {
        std::string utf8;
        std::string sjis;
    } cases[] = {
        {"", ""},
        {"\\ ~ % \r\n\b", "\\ ~ % \r\n\b"},             // ASCII stays ASCII
        {"a€b", "a€b"},                                 // no such character in CP932
        {"■😀■", bytes("81 A1") + "😀" + bytes("81 A1")},
        {"\xFF■", "\xFF" + bytes("81 A1")},             // no UTF-8 at all
        {"■\xE3\x81", bytes("81 A1") + "\xE3\x81"},     // cut short at the end
        {std::string(1000, 'x') + "■", std::string(1000, 'x') + bytes("81 A1")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(to_shift_jis(c.utf8.c_str()), c.sjis) << c.utf8;
}

TEST(Cp932ToUtf8, ShiftJisBytesBecomeUtf8AndOthersTheReplacementCharacter)
{
    const std::string fffd = "\xEF\xBF\xBD";
    const struct {
        std::string sjis;
        std::string utf8;
    } cases[] = {
        {"", ""},
        {"PC98 \\ ~ \x01\x1B\x7F", "PC98 \\ ~ \x01\x1B\x7F"},   // ASCII, controls too
        {bytes("83 66 81 5B 83 5E"), "データ"},
        {bytes("B1 B2 B3 DF"), "ｱｲｳﾟ"},                 // half-width katakana
        {bytes("87 40 81 60"), "①～"},                    // the NEC and Microsoft rows
        {bytes("80 A0 FD FE FF"), fffd + fffd + fffd + fffd + fffd},   // no CP932 bytes
        {bytes("83") + " A", fffd + " A"},                // a lead byte, then no trail
        {"a" + bytes("83"), "a" + fffd},                  // a lead byte at the end
        {std::string(1000, 'x') + bytes("82 A0"), std::string(1000, 'x') + "あ"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cp932_to_utf8(reinterpret_cast<const uint8_t *>(c.sjis.data()), c.sjis.size()),
                  c.utf8)
            << c.utf8;
}

TEST(HostNameUtf8, Utf8NamesStayAndEveryOtherByteRunBecomesTheReplacementCharacter)
{
    const std::string fffd = "\xEF\xBF\xBD";
    const struct {
        std::string name;
        std::string utf8;
    } cases[] = {
        {"", ""},
        {"plain.mag", "plain.mag"},
        {"\x1B[2J\n\x7F", "\x1B[2J\n\x7F"},                       // ASCII, controls too
        {"caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80"},
        {"\xEF\xBF\xBF \xF4\x8F\xBF\xBF", "\xEF\xBF\xBF \xF4\x8F\xBF\xBF"},   // the last ones
        {bytes("FF FE"), fffd + fffd},                           // never in UTF-8
        {bytes("80") + "a" + bytes("BF"), fffd + "a" + fffd},    // continuations alone
        {bytes("C0 AF C1 BF"), fffd + fffd + fffd + fffd},       // overlong leads
        {bytes("E0 80 AF"), fffd + fffd + fffd},                 // overlong
        {bytes("ED A0 80"), fffd + fffd + fffd},                 // a surrogate
        {bytes("F4 90 80 80"), fffd + fffd + fffd + fffd},       // past U+10FFFF
        {bytes("F5 80"), fffd + fffd},
        {bytes("E3 81") + "x", fffd + "x"},                      // cut short: one U+FFFD
        {"a" + bytes("F0 9F 98"), "a" + fffd},                   // cut short at the end
        {bytes("E3 81 E3 81 82"), fffd + "\xE3\x81\x82"},
        // Shift-JIS bytes: what happens to be UTF-8 among them stays.
        {bytes("82 E2 82 DC 82 BE") + ".mag", fffd + fffd + "\xDC\x82" + fffd + ".mag"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(host_name_utf8(c.name.c_str()), c.utf8) << c.utf8;
}

// What a child process writes to its standard output while it runs `body`:
// into a pipe, or into a terminal (a pseudo-terminal in raw mode) with the
// locale environment LC_ALL set to `locale`.
std::string child_output(bool terminal, const char *locale, const std::function<void()> &body)
{
    int reader = -1, writer = -1;
    if (terminal) {
        reader = posix_openpt(O_RDWR | O_NOCTTY);
        if (reader < 0 || grantpt(reader) != 0 || unlockpt(reader) != 0)
            return "(no pseudo-terminal)";
        writer = open(ptsname(reader), O_RDWR | O_NOCTTY);
        struct termios mode;
        if (writer < 0 || tcgetattr(writer, &mode) != 0)
            return "(no pseudo-terminal)";
        cfmakeraw(&mode);
        tcsetattr(writer, TCSANOW, &mode);
    } else {
        int ends[2];
        if (pipe(ends) != 0)
            return "(no pipe)";
        reader = ends[0];
        writer = ends[1];
    }
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        dup2(writer, STDOUT_FILENO);
        if (locale != nullptr)
            setenv("LC_ALL", locale, 1);
        body();
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The terminal side stays open here, so what the child wrote waits in
    // the reader; the pipe's writer is closed to see its end.
    if (!terminal)
        close(writer);
    fcntl(reader, F_SETFL, O_NONBLOCK);
    std::string out;
    char chunk[4096];
    ssize_t got;
    while ((got = read(reader, chunk, sizeof chunk)) > 0)
        out.append(chunk, static_cast<size_t>(got));
    close(reader);
    if (terminal)
        close(writer);
    return out;
}

void print_program_lines()
{
    con_printf("\n■coverting now...\r");
    con_printf("\n■read file : %s\r", "データ.mag");   // an argument passes unchanged
    con_printf("■temporary drive   : %8ld bytes [%s]\n", 768004L, "/tmp\\");
    con_printf("\n■coverting now...\r");               // the same format again
}

TEST(ConPrintf, APipeCarriesTheShiftJisBytesAndArgumentsUnchanged)
{
    const std::string expected = "\n" + bytes("81 A1") + "coverting now...\r" +
                                 "\n" + bytes("81 A1") + "read file : データ.mag\r" +
                                 bytes("81 A1") + "temporary drive   :   768004 bytes [/tmp\\]\n" +
                                 "\n" + bytes("81 A1") + "coverting now...\r";
    EXPECT_EQ(child_output(false, nullptr, print_program_lines), expected);
    // The locale does not matter when the output is no terminal.
    EXPECT_EQ(child_output(false, "C.UTF-8", print_program_lines), expected);
}

TEST(ConPrintf, CountsTheBytesItWrote)
{
    std::string counted = child_output(false, nullptr, [] {
        int n = con_printf("■%s", "ab");
        std::fflush(stdout);
        con_printf("[%d]", n);
    });
    EXPECT_EQ(counted, bytes("81 A1") + "ab[4]");
}

TEST(ConPrintf, AUtf8TerminalShowsTheTextsInUtf8)
{
    const std::string out = child_output(true, "C.UTF-8", print_program_lines);
    if (out == "(no pseudo-terminal)")
        GTEST_SKIP() << out;
    EXPECT_EQ(out, "\n■coverting now...\r\n■read file : データ.mag\r"
                   "■temporary drive   :   768004 bytes [/tmp\\]\n\n■coverting now...\r");
}

TEST(ConPrintf, ATerminalOfAnotherCharacterSetGetsShiftJis)
{
    const std::string out = child_output(true, "C", [] { con_printf("■completed.\n"); });
    if (out == "(no pseudo-terminal)")
        GTEST_SKIP() << out;
    EXPECT_EQ(out, bytes("81 A1") + "completed.\n");
}

TEST(ConClearScreen, OnlyATerminalIsCleared)
{
    auto clear_between = [] {
        con_printf("a");
        con_clear_screen();
        con_printf("b");
    };
    EXPECT_EQ(child_output(false, nullptr, clear_between), "ab");
    const std::string out = child_output(true, "C.UTF-8", clear_between);
    if (out == "(no pseudo-terminal)")
        GTEST_SKIP() << out;
    EXPECT_EQ(out, "a\x1b[2J\x1b[Hb");
}

} // namespace

TEST(ShownName, ControlBytesInHexadecimalAndEveryOtherByteAsItIs)
{
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"", ""},
        {"PIC.MAG", "PIC.MAG"},
        {"\x1B[2J\n.mag", "\\x1B[2J\\x0A.mag"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\t\r\b\x1F\x7F", "\\x09\\x0D\\x08\\x1F\\x7F"},
        {"\\x1B stays", "\\x1B stays"},          // typed out, no control byte
        {"D:\\WORK\\A.MAG", "D:\\WORK\\A.MAG"},
        {"\x95\x5C\x81\x40\x82\xA0\xB1", "\x95\x5C\x81\x40\x82\xA0\xB1"},   // Shift-JIS
        {"caf\xC3\xA9 \x80\xFF", "caf\xC3\xA9 \x80\xFF"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shown_name(c.name), c.shown) << c.shown;
    // Byte by byte: exactly the 33 control bytes change.
    for (int byte = 0; byte < 256; ++byte) {
        const std::string one(1, static_cast<char>(byte));
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        EXPECT_EQ(shown_name(one), byte < 0x20 || byte == 0x7F ? escaped : one) << byte;
    }
}
