// The test support on POSIX: scratch directories made with mkdtemp, the
// entries of a directory, and programs run with fork and execve, their
// output read through pipes.
#include "test_support.h"
#include "fault_shim.h"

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
#include <functional>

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

// The text of a command line or an environment, and the pointers that
// execve takes (null-terminated).
struct exec_strings {
    std::vector<std::string> texts;
    std::vector<char *> pointers;
    void finish()
    {
        for (auto &text : texts)
            pointers.push_back(text.data());
        pointers.push_back(nullptr);
    }
};

// The child's environment: ours, with the changes applied.
void child_environment(const env_changes &env, exec_strings *strings)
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
    for (const auto &[name, value] : vars)
        strings->texts.push_back(name + "=" + value);
    strings->finish();
}

void child_arguments(const std::string &program, const std::vector<std::string> &args,
                     exec_strings *strings)
{
    strings->texts.push_back(program);
    strings->texts.insert(strings->texts.end(), args.begin(), args.end());
    strings->finish();
}

// The end of a child in `wait_status`, into `result`.
void note_end(int wait_status, program_run *result)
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
    exec_strings envp, argv;
    child_environment(env, &envp);
    child_arguments(program, args, &argv);

    pid_t pid = fork();
    if (pid == 0) {
        int null_in = open("/dev/null", O_RDONLY);
        dup2(null_in, 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        if (chdir(cwd.c_str()) != 0)
            _exit(127);
        execve(program.c_str(), argv.pointers.data(), envp.pointers.data());
        _exit(127);
    }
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
        note_end(wait_status, &result);
    return result;
}

program_run run_program_stopped(const std::string &program,
                                const std::vector<std::string> &args, const std::string &cwd,
                                const env_changes &env, const std::string &output_dir,
                                const std::function<void()> &meanwhile, bool *stopped)
{
    program_run result;
    *stopped = false;
    exec_strings envp, argv;
    child_environment(env, &envp);
    child_arguments(program, args, &argv);
    const std::string out_path = output_dir + "/stdout", err_path = output_dir + "/stderr";
    const pid_t pid = fork();
    if (pid == 0) {
        const int null_in = open("/dev/null", O_RDONLY);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (null_in < 0 || out < 0 || err < 0 || chdir(cwd.c_str()) != 0)
            _exit(127);
        dup2(null_in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execve(program.c_str(), argv.pointers.data(), envp.pointers.data());
        _exit(127);
    }
    int wait_status = 0;
    if (pid < 0 || waitpid(pid, &wait_status, WUNTRACED) != pid)
        return result;
    if (WIFSTOPPED(wait_status)) {
        *stopped = true;
        meanwhile();
        kill(pid, SIGCONT);
        if (waitpid(pid, &wait_status, 0) != pid)
            return result;
    }
    note_end(wait_status, &result);
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}
