// SPDX-License-Identifier: MIT
// The test support on POSIX: scratch directories made with mkdtemp, the
// entries of a directory, and programs run with fork and execve, their
// output read through pipes, as the test's user or as another.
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
#include <filesystem>
#include <system_error>

extern char **environ;

std::filesystem::path host_file_path(const std::string &name)
{
    return std::filesystem::path(name);
}

std::filesystem::path utf8_file_path(const std::string &name)
{
    return host_file_path(name);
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

program_run run_program_utf8(const std::string &program, const std::vector<std::string> &args,
                             const std::string &cwd, const env_changes &env)
{
    return run_program(program, args, cwd, env);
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

namespace {

const char SETPRIV[] = "/usr/bin/setpriv";
const char PRLIMIT[] = "/usr/bin/prlimit";
const char TIMEOUT[] = "/usr/bin/timeout";
const char ENV[] = "/usr/bin/env";

// A scratch directory of the run under /tmp, which every user may enter,
// itself open to every user for reading and searching; gone with what it
// holds when the run has ended.
class staging_dir {
public:
    staging_dir()
    {
        char pattern[] = "/tmp/as-user-XXXXXX";
        if (mkdtemp(pattern) != nullptr && chmod(pattern, 0755) == 0)
            path_ = pattern;
    }
    ~staging_dir()
    {
        if (!path_.empty())
            remove_tree(path_);
    }
    staging_dir(const staging_dir &) = delete;
    staging_dir &operator=(const staging_dir &) = delete;

    bool made() const { return !path_.empty(); }

    // `file` copied in under `name`, readable and executable by every
    // user: its path here, or "" when it could not be copied.
    std::string stage(const std::string &file, const std::string &name) const
    {
        const std::string staged = path_ + "/" + name;
        std::error_code failed;
        std::filesystem::copy_file(file, staged, failed);
        if (!failed)
            std::filesystem::permissions(staged, std::filesystem::perms(0755), failed);
        return failed ? std::string() : staged;
    }

private:
    std::string path_;
};

std::string last_component(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The libraries of an LD_PRELOAD value (separated by colons or blanks),
// each one named by a path copied into `staging`: in `staged_value` the
// value that loads the copies.  False when one could not be copied.
bool stage_preloads(const staging_dir &staging, const std::string &preload,
                    std::string *staged_value)
{
    staged_value->clear();
    size_t at = 0;
    for (int number = 0; at <= preload.size(); ++number) {
        size_t end = preload.find_first_of(": ", at);
        if (end == std::string::npos)
            end = preload.size();
        std::string entry = preload.substr(at, end - at);
        at = end + 1;
        if (entry.empty())
            continue;
        if (entry.find('/') != std::string::npos) {
            entry = staging.stage(entry, "preload" + std::to_string(number) + "-" +
                                             last_component(entry));
            if (entry.empty())
                return false;
        }
        *staged_value += (staged_value->empty() ? "" : ":") + entry;
    }
    return true;
}

program_run failed_run(const std::string &why)
{
    program_run run;
    run.err = why + "\n";
    return run;
}

}   // namespace

bool can_run_as(const other_user &user)
{
    return geteuid() == 0 && access(SETPRIV, X_OK) == 0 &&
           (user.limits.empty() || access(PRLIMIT, X_OK) == 0) &&
           (user.timeout_seconds == 0 || access(TIMEOUT, X_OK) == 0);
}

namespace {

// The command line and environment of a run of `program` as `user`, from the
// copies in `staging`; false (with `why`) when they could not be made.
bool user_command(const other_user &user, const staging_dir &staging, const std::string &program,
                  const std::vector<std::string> &args, const env_changes &env,
                  std::vector<std::string> *command, env_changes *wrappers_env, std::string *why)
{
    if (!staging.made()) {
        *why = "cannot make a directory under /tmp for the run as another user";
        return false;
    }
    const std::string staged_program = staging.stage(program, last_component(program));
    if (staged_program.empty()) {
        *why = "cannot copy " + program + " for the run as another user";
        return false;
    }
    if (user.timeout_seconds > 0)
        command->insert(command->end(), {TIMEOUT, std::to_string(user.timeout_seconds)});
    const std::string id = std::to_string(user.uid);
    command->insert(command->end(),
                    {SETPRIV, "--reuid=" + id, "--regid=" + id,
                     user.groups.empty() ? "--clear-groups" : "--groups=" + user.groups});
    if (!user.limits.empty()) {
        command->push_back(PRLIMIT);
        command->insert(command->end(), user.limits.begin(), user.limits.end());
    }
    // The preload the run is given is set for the program alone, by env
    // right in front of it: the commands that start it do not load it.
    *wrappers_env = env;
    if (const auto preload = env.find("LD_PRELOAD"); preload != env.end()) {
        wrappers_env->erase("LD_PRELOAD");
        if (!preload->second) {
            command->insert(command->end(), {ENV, "-u", "LD_PRELOAD"});
        } else {
            std::string staged;
            if (!stage_preloads(staging, *preload->second, &staged)) {
                *why = "cannot copy the preloaded " + *preload->second +
                       " for the run as another user";
                return false;
            }
            command->insert(command->end(), {ENV, "LD_PRELOAD=" + staged});
        }
    }
    command->push_back(staged_program);
    command->insert(command->end(), args.begin(), args.end());
    return true;
}

}   // namespace

program_run run_program_as(const other_user &user, const std::string &program,
                           const std::vector<std::string> &args, const std::string &cwd,
                           const env_changes &env)
{
    const staging_dir staging;
    std::vector<std::string> command;
    env_changes wrappers_env;
    std::string why;
    if (!user_command(user, staging, program, args, env, &command, &wrappers_env, &why))
        return failed_run(why);
    return run_program(command.front(), {command.begin() + 1, command.end()}, cwd, wrappers_env);
}

program_run run_program_stopped_as(const other_user &user, const std::string &program,
                                   const std::vector<std::string> &args, const std::string &cwd,
                                   const env_changes &env,
                                   const std::function<void()> &while_stopped, bool *stopped)
{
    *stopped = false;
    // No timeout in between: the stop must be the started process's own
    // for the wait to see it.
    other_user untimed = user;
    untimed.timeout_seconds = 0;
    const staging_dir staging;
    std::vector<std::string> command;
    env_changes wrappers_env;
    std::string why;
    if (!user_command(untimed, staging, program, args, env, &command, &wrappers_env, &why))
        return failed_run(why);
    return run_program_stopped(command.front(), {command.begin() + 1, command.end()}, cwd,
                               wrappers_env, while_stopped, stopped);
}
