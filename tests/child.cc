/*
 * Prepares a child process, replaces it with the program under test and tells the parent whether
 * that worked. make_plan gathers before the fork what execve needs and opens a report pipe. In the
 * child, exec_child applies the options and calls execve; a step that fails goes through
 * child_fails, which writes the step and errno into the pipe. The parent calls exec_outcome after
 * the fork: end of file there means the program started, a full report means it did not.
 */
#include "child.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// What the child writes into the report pipe.
struct ChildReport {
    ChildStep step;
    int error;
};

const char *step_name(ChildStep step)
{
    switch (step) {
    case ChildStep::chdir:
        return "chdir";
    case ChildStep::setrlimit:
        return "setrlimit";
    case ChildStep::prctl:
        return "prctl";
    case ChildStep::dup2:
        return "dup2";
    case ChildStep::execve:
        return "execve";
    }
    return "?";
}

// argv[0] itself when it holds a '/', else the first executable of that name on PATH.
std::string program_path(const std::string &name)
{
    if (name.find('/') != std::string::npos)
        return name;
    std::string found = find_on_path(name);
    if (found.empty())
        ADD_FAILURE() << name << " is not on PATH";
    return found.empty() ? name : found;
}

// Later sources win: the test's own environment, then options.env, then the removals in
// options.unset, and last the preload settings, which unset therefore cannot remove.
std::vector<std::string> child_environment(const RunOptions &options)
{
    std::map<std::string, std::string> env;
    for (char **entry = environ; *entry; ++entry) {
        std::string text = *entry;
        // Only the first '=' divides: "A=b=c" gives the name A and the value "b=c".
        std::size_t equals = text.find('=');
        if (equals != std::string::npos)
            env[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto &[name, value] : options.env)
        env[name] = value;
    for (const std::string &name : options.unset)
        env.erase(name);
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

// The pointers lead into the given strings, which must stay alive and unchanged until execve; the
// closing null ends the list as execve requires.
std::vector<char *> pointers(std::vector<std::string> &strings)
{
    std::vector<char *> result;
    result.reserve(strings.size() + 1);
    for (std::string &text : strings)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// A descriptor at 3 or above, close-on-exec; the one given is closed when it is moved.
int above_standard(int fd)
{
    // With standard input closed, a pipe could get descriptor 0. The child's dup2 calls onto 0 to
    // 2 would then overwrite it, or, given equal numbers, leave it close-on-exec and so closed in
    // the program.
    if (fd < 0 || fd > 2)
        return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    // close may change errno, which the caller reports when fcntl failed.
    int error = errno;
    close(fd);
    errno = error;
    return moved;
}

}  // namespace

std::string find_on_path(const std::string &name)
{
    const char *search = std::getenv("PATH");
    std::string folders = search ? search : "/usr/bin:/bin";
    // For "/a:/b" the first pass takes 0 to 2, "/a", and the second 3 to 5, "/b"; then at is 6,
    // past the size of 5, and the loop ends.
    for (std::size_t at = 0; at <= folders.size();) {
        std::size_t end = std::min(folders.find(':', at), folders.size());
        std::string candidate = folders.substr(at, end - at) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        at = end + 1;
    }
    return {};
}

ExecPlan::~ExecPlan()
{
    close_fd(report[0]);
    close_fd(report[1]);
}

bool make_plan(ExecPlan &plan, const std::vector<std::string> &argv, const RunOptions &options)
{
    plan.program = program_path(argv.at(0));
    plan.args = argv;
    plan.env = child_environment(options);
    plan.arg_pointers = pointers(plan.args);
    plan.env_pointers = pointers(plan.env);
    // Only the address is kept: the options must outlive the plan's use in the child.
    plan.options = &options;
    return open_pipe(plan.report);
}

[[noreturn]] void child_fails(const ExecPlan &plan, ChildStep step)
{
    // errno is copied before write can change it.
    const ChildReport report{step, errno};
    // A short write or none leaves the parent with end of file: it then sees status 122.
    if (write(plan.report[1], &report, sizeof report) < 0) {
    }
    // _exit skips the exit handlers and stdio buffers copied from the test process, whose output
    // would otherwise appear twice.
    _exit(122);
}

void close_other_descriptors(const ExecPlan &plan)
{
    const unsigned keep = static_cast<unsigned>(plan.report[1]);
    // With keep at 7 this closes 3 to 6, and the next call 8 and up. With keep at 3 nothing lies
    // below it, and the range 3 to 2 would be invalid. The report pipe itself closes at execve.
    if (keep > 3)
        close_range(3, keep - 1, 0);
    close_range(keep + 1, ~0U, 0);
}

[[noreturn]] void exec_child(const ExecPlan &plan)
{
    const RunOptions &options = *plan.options;
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) < 0)
        child_fails(plan, ChildStep::chdir);
    // A known start, whatever this test process was handed (a shell's background job has
    // SIGINT and SIGQUIT ignored): every disposition at its default, no signal blocked,
    // then only what the test asks for ignored or blocked.
    for (int number = 1; number < NSIG; ++number)
        signal(number, SIG_DFL);
    sigset_t mask;
    sigemptyset(&mask);
    for (int number : options.blocked_signals)
        sigaddset(&mask, number);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    for (int number : options.ignored_signals)
        signal(number, SIG_IGN);
    if (options.file_size_limit) {
        // Soft and hard limit are equal, so an unprivileged program cannot raise its own.
        rlimit limit{*options.file_size_limit, *options.file_size_limit};
        if (setrlimit(RLIMIT_FSIZE, &limit) < 0)
            child_fails(plan, ChildStep::setrlimit);
    }
    if (options.subreaper && prctl(PR_SET_CHILD_SUBREAPER, 1) < 0)
        child_fails(plan, ChildStep::prctl);
    execve(plan.program.c_str(), plan.arg_pointers.data(), plan.env_pointers.data());
    // execve returns only when it has failed, so no check is needed.
    child_fails(plan, ChildStep::execve);
}

std::string exec_outcome(ExecPlan &plan)
{
    // The parent's own write end must go first, or the read below would wait forever after a
    // successful execve.
    close_fd(plan.report[1]);
    ChildReport report{};
    ssize_t n = 0;
    while ((n = read(plan.report[0], &report, sizeof report)) < 0 && errno == EINTR) {
    }
    close_fd(plan.report[0]);
    // A successful execve closes the child's end, so n is 0 and the empty string means success.
    if (n != static_cast<ssize_t>(sizeof report))
        return {};
    std::string failure =
        "test harness: cannot start " + plan.program + ": " + step_name(report.step) + ": " + strerror(report.error);
    ADD_FAILURE() << failure;
    return failure + "\n";
}

bool open_pipe(int ends[2])
{
    if (pipe2(ends, O_CLOEXEC) < 0) {
        ADD_FAILURE() << "pipe2: " << strerror(errno);
        ends[0] = ends[1] = -1;
        return false;
    }
    ends[0] = above_standard(ends[0]);
    ends[1] = above_standard(ends[1]);
    if (ends[0] >= 0 && ends[1] >= 0)
        return true;
    ADD_FAILURE() << "fcntl F_DUPFD_CLOEXEC: " << strerror(errno);
    close_fd(ends[0]);
    close_fd(ends[1]);
    return false;
}

void close_fd(int &fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

int exit_code(int wait_status)
{
    if (WIFEXITED(wait_status))
        return WEXITSTATUS(wait_status);
    // A program killed by SIGKILL, signal 9, gives 137, as in a shell.
    if (WIFSIGNALED(wait_status))
        return 128 + WTERMSIG(wait_status);
    return -1;
}

void kill_group(pid_t leader)
{
    // A leader of 0 would signal the caller's own group, and -1 would become process 1.
    if (leader > 0)
        kill(-leader, SIGKILL);
}
