#include "run.h"

#include "child.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The descriptors of one run, on the test's side and the child's; -1 where there is none.
struct Channels {
    int in[2] = {-1, -1};     // the test writes options.input into in[1]
    int out[2] = {-1, -1};    // the child's standard output, unless stdout_file stands for it
    int err[2] = {-1, -1};
    int stdin_file = -1;
    int stdout_file = -1;
};

// The files that stand for standard input and output, as the options ask; -1 for none.
bool open_redirections(const RunOptions &options, int &stdin_file, int &stdout_file)
{
    if (!options.stdin_path.empty()) {
        stdin_file = open(options.stdin_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (stdin_file < 0) {
            ADD_FAILURE() << "cannot open " << options.stdin_path << ": " << strerror(errno);
            return false;
        }
    }
    if (!options.stdout_path.empty()) {
        stdout_file = open(options.stdout_path.c_str(), options.stdout_flags | O_CLOEXEC, 0644);
        if (stdout_file < 0 || (options.stdout_at_end && lseek(stdout_file, 0, SEEK_END) < 0)) {
            ADD_FAILURE() << "cannot open " << options.stdout_path << ": " << strerror(errno);
            return false;
        }
    }
    return true;
}

bool open_channels(Channels &c, const RunOptions &options)
{
    return open_pipe(c.in) && open_pipe(c.out) && open_pipe(c.err) &&
           open_redirections(options, c.stdin_file, c.stdout_file);
}

// In the child: descriptors 0, 1 and 2 as the test asked, and nothing the test process
// happens to hold open.
void redirect_standard_descriptors(const ExecPlan &plan, int in, int out, int err)
{
    if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
        child_fails(plan, ChildStep::dup2);
    if (plan.options->stdin_closed)
        close(0);
    if (plan.options->stdout_closed)
        close(1);
    close_other_descriptors(plan);
}

// Forks the child, in a process group of its own; keeps only the test's ends here.
pid_t start_child(const ExecPlan &plan, Channels &c)
{
    pid_t pid = fork();
    if (pid < 0)
        ADD_FAILURE() << "fork: " << strerror(errno);
    if (pid == 0) {
        setpgid(0, 0);
        redirect_standard_descriptors(plan, c.stdin_file >= 0 ? c.stdin_file : c.in[0],
                                      c.stdout_file >= 0 ? c.stdout_file : c.out[1], c.err[1]);
        exec_child(plan);
    }
    if (pid > 0)
        setpgid(pid, pid);  // as the child does: whichever runs first, the group exists
    for (int *fd : {&c.in[0], &c.out[1], &c.err[1], &c.stdin_file, &c.stdout_file})
        close_fd(*fd);
    return pid;
}

// Feeds standard input and collects standard output and error until the child closes both,
// or ends its group at the deadline.
void exchange(Channels &c, const RunOptions &options, pid_t pid, RunResult &result)
{
    const std::string input = options.input.value_or("");
    if (!options.input)
        close_fd(c.in[1]);
    else
        fcntl(c.in[1], F_SETFL, O_NONBLOCK);
    std::size_t written = 0;
    auto deadline = Clock::now() + options.timeout;
    signal(SIGPIPE, SIG_IGN);
    while (c.out[0] >= 0 || c.err[0] >= 0) {
        if (c.in[1] >= 0 && written == input.size())
            close_fd(c.in[1]);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            kill_group(pid);
            return;
        }
        pollfd fds[3] = {{c.out[0], POLLIN, 0}, {c.err[0], POLLIN, 0}, {c.in[1], POLLOUT, 0}};
        if (poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR)
            ADD_FAILURE() << "poll: " << strerror(errno);
        char buffer[65536];
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0)
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            else
                close_fd(i == 0 ? c.out[0] : c.err[0]);
        }
        if (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) {
            ssize_t n = write(c.in[1], input.data() + written, input.size() - written);
            if (n > 0)
                written += static_cast<std::size_t>(n);
            else
                close_fd(c.in[1]);
        }
    }
}

void close_channels(Channels &c)
{
    for (int *fd : {&c.in[0], &c.in[1], &c.out[0], &c.out[1], &c.err[0], &c.err[1], &c.stdin_file, &c.stdout_file})
        close_fd(*fd);
}

int reap(pid_t pid)
{
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    return exit_code(wait_status);
}

}  // namespace

RunResult run(const std::vector<std::string> &argv, const RunOptions &options)
{
    RunResult result;
    Channels channels;
    ExecPlan plan;
    pid_t pid = make_plan(plan, argv, options) && open_channels(channels, options) ? start_child(plan, channels) : -1;
    if (pid > 0) {
        result.err = exec_outcome(plan);
        exchange(channels, options, pid, result);
    }
    close_channels(channels);
    if (pid > 0)
        result.status = reap(pid);
    return result;
}

std::string gzip_bytes(const std::string &content)
{
    RunOptions options;
    options.input = content;
    RunResult result = run({"gzip", "-c"}, options);
    EXPECT_EQ(result.status, 0) << "gzip -c: " << result.err;
    return result.out;
}
