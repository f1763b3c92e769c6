// The test support on POSIX: scratch directories made with mkdtemp, the
// entries of a directory, and programs run with fork and execve, their
// output read through pipes.
#include "test_support.h"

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

program_run run_child(const std::string &program, const std::vector<std::string> &args,
                      const std::string &cwd, const env_changes &env,
                      const std::function<void()> *while_stopped)
{
    program_run result;
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
        return result;

    // The child's environment: ours, with the changes applied.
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
    std::vector<char *> envp;
    for (auto &text : env_strings)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_strings;
    argv_strings.push_back(program);
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &text : argv_strings)
        argv.push_back(text.data());
    argv.push_back(nullptr);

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
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);

    int wait_status = 0;
    bool ended = false;
    if (while_stopped != nullptr && pid > 0 &&
        waitpid(pid, &wait_status, WUNTRACED) == pid) {
        if (WIFSTOPPED(wait_status)) {
            (*while_stopped)();
            kill(pid, SIGCONT);
        } else {
            ended = true;
        }
    }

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
    if (pid > 0 && (ended || waitpid(pid, &wait_status, 0) == pid)) {
        if (WIFEXITED(wait_status))
            result.status = WEXITSTATUS(wait_status);
        else if (WIFSIGNALED(wait_status))
            result.signal = WTERMSIG(wait_status);
    }
    return result;
}

} // namespace

program_run run_program(const std::string &program,
                        const std::vector<std::string> &args,
                        const std::string &cwd, const env_changes &env)
{
    return run_child(program, args, cwd, env, nullptr);
}

program_run run_program_stopping(const std::string &program,
                                 const std::vector<std::string> &args,
                                 const std::string &cwd, const env_changes &env,
                                 const std::function<void()> &while_stopped)
{
    return run_child(program, args, cwd, env, &while_stopped);
}
