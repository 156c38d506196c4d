/*
 * Runs a program with its three standard streams on pipes and lets a test follow it within
 * deadlines. start_background fills the record; the waits then loop over read_some, which appends
 * what arrives to the record's texts, and over reaped, which collects the exit status once. In
 * that shared record -1 marks a closed descriptor or a reaped pid, and the loops end on those
 * marks or at the deadline.
 */
#include "background.h"

#include "child.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Reads what has arrived on the pipes still open, waiting at most `longest` and never past
// `deadline`; false once the deadline has passed.
bool read_some(Background &program, Clock::time_point deadline, std::chrono::milliseconds longest)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0)
        return false;
    // poll passes over a descriptor of -1, so a closed pipe reports nothing; with both closed the
    // call merely sleeps.
    pollfd fds[2] = {{program.out, POLLIN, 0}, {program.err, POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(std::min(left, longest).count())) < 0 && errno != EINTR)
        ADD_FAILURE() << "poll: " << strerror(errno);
    for (int i = 0; i < 2; ++i) {
        // End of file can arrive as POLLHUP without POLLIN: the read then returns 0 and the pipe
        // is marked closed.
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char buffer[65536];
        ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0)
            (i == 0 ? program.out_text : program.err_text).append(buffer, static_cast<std::size_t>(n));
        else
            close_fd(i == 0 ? program.out : program.err);
    }
    return true;
}

// True once the program has ended and been reaped.
bool reaped(Background &program)
{
    int wait_status = 0;
    // WNOHANG gives 0 while the program runs. Once reaped, the pid goes to -1, so it is not waited
    // for twice; group stays, for the destructor.
    if (program.pid > 0 && waitpid(program.pid, &wait_status, WNOHANG) == program.pid) {
        program.status = exit_code(wait_status);
        program.pid = -1;
    }
    return program.pid < 0;
}

}  // namespace

Background::~Background()
{
    // The kill comes first, or waitpid could block on a program that still runs.
    kill_group(group);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    for (int *fd : {&in, &out, &err})
        close_fd(*fd);
}

bool start_background(Background &program, const std::vector<std::string> &argv, const RunOptions &options)
{
    int in[2];
    int out[2];
    int err[2];
    ExecPlan plan;
    if (!make_plan(plan, argv, options) || !open_pipe(in) || !open_pipe(out) || !open_pipe(err))
        return false;
    program.pid = fork();
    if (program.pid < 0) {
        ADD_FAILURE() << "fork: " << strerror(errno);
        return false;
    }
    if (program.pid == 0) {
        setpgid(0, 0);
        if (dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0)
            child_fails(plan, ChildStep::dup2);
        close_other_descriptors(plan);
        exec_child(plan);
    }
    setpgid(program.pid, program.pid);  // as the child does: whichever runs first, the group exists
    program.group = program.pid;
    // While the parent held out[1] or err[1], its reads would never see end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    program.in = in[1];
    program.out = out[0];
    program.err = err[0];
    return exec_outcome(plan).empty();
}

bool wait_for_text(Background &program, const std::string &text, bool on_error, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    const std::string &written = on_error ? program.err_text : program.out_text;
    // The whole text is searched each time, so a match split between two reads is found.
    while (written.find(text) == std::string::npos) {
        if ((on_error ? program.err : program.out) < 0 || !read_some(program, deadline, timeout))
            return false;
    }
    return true;
}

int wait_for_end(Background &program, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    // Its end shows on no pipe that the test reads, so look at it now and then.
    while (!reaped(program)) {
        // With 3 ms left the wait is 3 ms, not 20.
        if (!read_some(program, deadline, 20ms))
            return -1;
    }
    return program.status;
}

int read_to_end(Background &program, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (program.out >= 0 || program.err >= 0) {
        if (!read_some(program, deadline, timeout))
            return -1;
    }
    // Only the time left over is passed on, so both phases share one timeout.
    return wait_for_end(program, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}
