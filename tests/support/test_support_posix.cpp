// The test support on POSIX: scratch directories made with mkdtemp, the
// entries of a directory, and programs run with fork and execve, their
// output read through pipes.
#include "test_support.h"
#include "stopped_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char **environ;

std::filesystem::path host_file_path(const std::string &name)
{
    return std::filesystem::path(name);
}

bool posix_host(void)
{
    return true;
}

std::string make_scratch_dir(const char *tag)
{
    const char *base = std::getenv("TEST_SCRATCH_ROOT");
    std::string pattern = std::string(base ? base : "/tmp") + "/" + tag + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        perror("mkdtemp");
        std::abort();
    }
    return buffer.data();
}

bool path_exists(const std::string &path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> list_dir(const std::string &path)
{
    std::vector<std::string> names;
    DIR *dir = opendir(path.c_str());
    if (dir == nullptr)
        return names;
    while (struct dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// The child's environment: ours, with the changes applied.
std::vector<std::string> child_environment(const env_changes &env)
{
    std::map<std::string, std::string> vars;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const char *eq = std::strchr(*entry, '=');
        if (eq != nullptr)
            vars[std::string(*entry, static_cast<size_t>(eq - *entry))] = eq + 1;
    }
    for (const auto &[name, value] : env) {
        if (value)
            vars[name] = *value;
        else
            vars.erase(name);
    }
    std::vector<std::string> env_strings;
    for (const auto &[name, value] : vars)
        env_strings.push_back(name + "=" + value);
    return env_strings;
}

// The null-terminated array of pointers to `strings` for execve.
std::vector<char *> exec_array(std::vector<std::string> &strings)
{
    std::vector<char *> array;
    for (auto &text : strings)
        array.push_back(text.data());
    array.push_back(nullptr);
    return array;
}

// Starts `program` in `cwd` with standard input from /dev/null and standard
// output and error on the descriptors given; its process id, or -1.
pid_t start_program(const std::string &program, const std::vector<std::string> &args,
                    const std::string &cwd, const env_changes &env, int out, int err)
{
    std::vector<std::string> env_strings = child_environment(env);
    std::vector<char *> envp = exec_array(env_strings);
    std::vector<std::string> argv_strings;
    argv_strings.push_back(program);
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char *> argv = exec_array(argv_strings);

    pid_t pid = fork();
    if (pid == 0) {
        int null_in = open("/dev/null", O_RDONLY);
        dup2(null_in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (chdir(cwd.c_str()) != 0)
            _exit(127);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

// The way a process ended, into `result`.
void take_wait_status(int wait_status, program_run *result)
{
    if (WIFEXITED(wait_status))
        result->status = WEXITSTATUS(wait_status);
    else if (WIFSIGNALED(wait_status))
        result->signal = WTERMSIG(wait_status);
}

} // namespace

program_run run_program(const std::string &program,
                        const std::vector<std::string> &args,
                        const std::string &cwd, const env_changes &env)
{
    program_run result;
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
        return result;
    // The child closes the reading ends on exec.
    fcntl(out_pipe[0], F_SETFD, FD_CLOEXEC);
    fcntl(err_pipe[0], F_SETFD, FD_CLOEXEC);
    const pid_t pid = start_program(program, args, cwd, env, out_pipe[1], err_pipe[1]);
    close(out_pipe[1]);
    close(err_pipe[1]);

    // Read both pipes to their end without letting either fill up.
    struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string *sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    char buffer[65536];
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    int wait_status = 0;
    if (pid > 0 && waitpid(pid, &wait_status, 0) == pid)
        take_wait_status(wait_status, &result);
    return result;
}

program_run run_program_stopped(const std::string &program,
                                const std::vector<std::string> &args, const std::string &cwd,
                                const env_changes &env, const std::function<void()> &while_stopped,
                                bool *stopped)
{
    program_run result;
    *stopped = false;
    // Files, not pipes: a stopped program holds its output, and nothing needs
    // reading meanwhile.
    const std::string outputs = make_scratch_dir("stopped-run");
    const std::string out_name = outputs + "/out", err_name = outputs + "/err";
    const int out = open(out_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const int err = open(err_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const pid_t pid = out >= 0 && err >= 0 ? start_program(program, args, cwd, env, out, err) : -1;
    if (out >= 0)
        close(out);
    if (err >= 0)
        close(err);
    int wait_status = 0;
    if (pid > 0 && waitpid(pid, &wait_status, WUNTRACED) == pid && WIFSTOPPED(wait_status)) {
        *stopped = true;
        while_stopped();
        kill(pid, SIGCONT);
        if (waitpid(pid, &wait_status, 0) != pid)
            wait_status = 0;
    }
    if (pid > 0)
        take_wait_status(wait_status, &result);
    result.out = read_file(out_name);
    result.err = read_file(err_name);
    remove_tree(outputs);
    return result;
}
