/*
 * Runs a program on a pseudo-terminal and plays the user at its master side. All reading goes
 * through one helper that appends to the Pty's output, while a separate mark records how far
 * expect() has matched, so text read by a drain or an exit wait can still be matched later.
 * start_pty() must succeed before the other calls; the destructor ends whatever still runs.
 */
#include "pseudo_terminal.h"

#include "child.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// One read of what the terminal has for us, waiting at most `timeout`; false at its end.
bool read_some(Pty &pty, std::chrono::milliseconds timeout)
{
    pollfd fd = {pty.master, POLLIN, 0};
    // Silence counts as a terminal still open, so callers need a deadline of their own to stop.
    if (poll(&fd, 1, static_cast<int>(timeout.count())) <= 0)
        return true;
    char buffer[4096];
    ssize_t n = read(pty.master, buffer, sizeof buffer);
    if (n <= 0)
        return false;  // EIO once the program and all its children have let go of the terminal
    // Looking at the end of the output rather than of the buffer also joins a pair split between
    // two reads: "a\r" then "\nb" becomes "a\nb".
    for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] == '\n' && !pty.output.empty() && pty.output.back() == '\r')
            pty.output.back() = '\n';
        else
            pty.output.push_back(buffer[i]);
    }
    return true;
}

}  // namespace

Pty::~Pty()
{
    // The kill comes before the wait, which has no timeout and would block on a live program.
    kill_group(group);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    if (master >= 0)
        close(master);
}

bool start_pty(Pty &pty, const std::vector<std::string> &argv, const RunOptions &options)
{
    winsize size{};
    size.ws_row = 40;
    size.ws_col = 120;
    ExecPlan plan;
    // Done before the fork, so a failure here leaves no child to clean up.
    if (!make_plan(plan, argv, options))
        return false;
    pty.pid = forkpty(&pty.master, nullptr, nullptr, &size);
    if (pty.pid < 0) {
        ADD_FAILURE() << "forkpty: " << strerror(errno);
        return false;
    }
    pty.group = pty.pid;  // forkpty's child leads a new session, and so its own group
    if (pty.pid == 0)
        exec_child(plan);
    return exec_outcome(plan).empty();
}

bool expect(Pty &pty, const std::string &text, std::chrono::milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    for (;;) {
        // Searching all output since the mark finds text that arrived in pieces; on failure the
        // mark stays put.
        std::size_t found = pty.output.find(text, pty.mark);
        if (found != std::string::npos) {
            pty.mark = found + text.size();
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Nothing was added since the search above: the text is not there.
        if (left.count() <= 0 || !read_some(pty, std::min(left, std::chrono::milliseconds(100))))
            return false;
    }
}

void send(Pty &pty, const std::string &text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        // A write may take only part of the text, so the rest is offered again.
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
        // Reading goes on while waiting, since a program blocked on a full terminal could never
        // exit.
        bool open = read_some(pty, 20ms);
        int wait_status = 0;
        if (waitpid(pty.pid, &wait_status, WNOHANG) == pty.pid) {
            // The destructor must not wait for a reaped pid; the group is kept for processes left
            // behind.
            pty.pid = -1;
            // Output written just before the exit may still be queued. The 16 MiB limit stops a
            // surviving child that keeps writing from holding the loop.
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
