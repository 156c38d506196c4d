#include "support.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> child_environment(const RunOptions &options)
{
    std::map<std::string, std::string> env;
    for (char **entry = environ; *entry; ++entry) {
        std::string text = *entry;
        std::size_t equals = text.find('=');
        if (equals != std::string::npos)
            env[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const std::string &name : options.unset_env)
        env.erase(name);
    for (const auto &[name, value] : options.env)
        env[name] = value;
    if (!options.preload.empty()) {
        std::string list;
        for (const std::string &library : options.preload)
            list += (list.empty() ? "" : ":") + library;
        env["LD_PRELOAD"] = list;
        // GCC's shared ASan insists on being first; the fault library only wraps libc calls.
        env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    }
    std::vector<std::string> result;
    result.reserve(env.size());
    for (const auto &[name, value] : env)
        result.push_back(std::string(name).append(1, '=').append(value));
    return result;
}

std::vector<char *> pointers(std::vector<std::string> &strings)
{
    std::vector<char *> result;
    result.reserve(strings.size() + 1);
    for (std::string &text : strings)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// What a child needs for exec, made before fork so that the child only calls exec.
struct ExecPlan {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::vector<char *> arg_pointers;
    std::vector<char *> env_pointers;
    std::string cwd;
};

void make_plan(ExecPlan &plan, const std::vector<std::string> &argv, const RunOptions &options)
{
    plan.args = argv;
    plan.env = child_environment(options);
    plan.arg_pointers = pointers(plan.args);
    plan.env_pointers = pointers(plan.env);
    plan.cwd = options.cwd;
}

[[noreturn]] void exec_child(const ExecPlan &plan)
{
    if (!plan.cwd.empty() && chdir(plan.cwd.c_str()) < 0)
        _exit(121);
    signal(SIGPIPE, SIG_DFL);
    execve(plan.arg_pointers[0], plan.arg_pointers.data(), plan.env_pointers.data());
    _exit(122);
}

void close_fd(int &fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

}  // namespace

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "pctest.XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::abort();
    path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Tests may leave unreadable folders behind; make them removable first.
    for (auto it = std::filesystem::recursive_directory_iterator(path, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path, ignored);
}

void write_file(const std::string &path, const std::string &content)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
}

std::string read_file(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

bool file_exists(const std::string &path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

std::string gzip_bytes(const std::string &content)
{
    RunOptions options;
    options.input = content;
    return run({"/usr/bin/gzip", "-c"}, options).out;
}

int exit_code(int wait_status)
{
    if (WIFEXITED(wait_status))
        return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status))
        return 128 + WTERMSIG(wait_status);
    return -1;
}

RunResult run(const std::vector<std::string> &argv, const RunOptions &options)
{
    int in_pipe[2] = {-1, -1};
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    if (pipe2(in_pipe, O_CLOEXEC) < 0 || pipe2(out_pipe, O_CLOEXEC) < 0 ||
        pipe2(err_pipe, O_CLOEXEC) < 0)
        std::abort();
    int stdin_file = options.stdin_path.empty()
                         ? -1
                         : open(options.stdin_path.c_str(), O_RDONLY | O_CLOEXEC);
    int stdout_file = -1;
    if (!options.stdout_path.empty())
        stdout_file = open(options.stdout_path.c_str(),
                           O_WRONLY | O_CREAT | O_CLOEXEC |
                               (options.stdout_append ? O_APPEND : O_TRUNC),
                           0644);
    ExecPlan plan;
    make_plan(plan, argv, options);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(stdin_file >= 0 ? stdin_file : in_pipe[0], 0);
        dup2(stdout_file >= 0 ? stdout_file : out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        if (options.stdin_closed)
            close(0);
        if (options.stdout_closed)
            close(1);
        exec_child(plan);
    }
    close_fd(in_pipe[0]);
    close_fd(out_pipe[1]);
    close_fd(err_pipe[1]);
    close_fd(stdin_file);
    close_fd(stdout_file);
    if (!options.input)
        close_fd(in_pipe[1]);
    else
        fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);

    RunResult result;
    std::size_t written = 0;
    auto deadline = Clock::now() + options.timeout;
    signal(SIGPIPE, SIG_IGN);
    while (out_pipe[0] >= 0 || err_pipe[0] >= 0) {
        if (in_pipe[1] >= 0 && written == options.input->size())
            close_fd(in_pipe[1]);
        pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {in_pipe[1], POLLOUT, 0}};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR)
            std::abort();
        char buffer[65536];
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0)
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            else
                close_fd(i == 0 ? out_pipe[0] : err_pipe[0]);
        }
        if (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) {
            ssize_t n = write(in_pipe[1], options.input->data() + written, options.input->size() - written);
            if (n > 0)
                written += static_cast<std::size_t>(n);
            else
                close_fd(in_pipe[1]);
        }
    }
    close_fd(out_pipe[0]);
    close_fd(err_pipe[0]);
    close_fd(in_pipe[1]);
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    result.status = exit_code(wait_status);
    return result;
}

Pty::~Pty()
{
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (master >= 0)
        close(master);
}

bool start_pty(Pty &pty, const std::vector<std::string> &argv, const RunOptions &options)
{
    winsize size{};
    size.ws_row = 40;
    size.ws_col = 120;
    ExecPlan plan;
    make_plan(plan, argv, options);
    pty.pid = forkpty(&pty.master, nullptr, nullptr, &size);
    if (pty.pid < 0)
        return false;
    if (pty.pid == 0)
        exec_child(plan);
    return true;
}

namespace {

// One read of what the terminal has for us, waiting at most `timeout`; false at its end.
bool read_some(Pty &pty, std::chrono::milliseconds timeout)
{
    pollfd fd = {pty.master, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(timeout.count())) <= 0)
        return true;
    char buffer[4096];
    ssize_t n = read(pty.master, buffer, sizeof buffer);
    if (n <= 0)
        return false;  // EIO once the program and all its children have let go of the terminal
    for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] == '\n' && !pty.output.empty() && pty.output.back() == '\r')
            pty.output.back() = '\n';
        else
            pty.output.push_back(buffer[i]);
    }
    return true;
}

}  // namespace

bool expect(Pty &pty, const std::string &text, std::chrono::milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    for (;;) {
        std::size_t found = pty.output.find(text, pty.mark);
        if (found != std::string::npos) {
            pty.mark = found + text.size();
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !read_some(pty, std::min(left, std::chrono::milliseconds(100))))
            return pty.output.find(text, pty.mark) != std::string::npos;
    }
}

void send(Pty &pty, const std::string &text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(pty.master, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

void drain(Pty &pty, std::chrono::milliseconds quiet)
{
    auto deadline = Clock::now() + quiet;
    while (Clock::now() < deadline && read_some(pty, 20ms)) {
    }
}

int wait_exit(Pty &pty, std::chrono::milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        bool open = read_some(pty, 20ms);
        int wait_status = 0;
        if (waitpid(pty.pid, &wait_status, WNOHANG) == pty.pid) {
            pty.pid = -1;
            while (open && read_some(pty, 50ms) && pty.output.size() < (1u << 24)) {
                pollfd fd = {pty.master, POLLIN, 0};
                if (poll(&fd, 1, 0) <= 0)
                    break;
            }
            return exit_code(wait_status);
        }
    }
    return -1;
}

std::size_t count_of(const std::string &haystack, const std::string &needle)
{
    std::size_t count = 0;
    for (std::size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + needle.size()))
        ++count;
    return count;
}
