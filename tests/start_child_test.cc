// start_child, from a process of the test's own: a child started with output pending and
// SIGCHLD ignored gets none of the parent's output, and can be waited for.
#include "process.h"

#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// In a process of its own, with standard output a pipe (so fully buffered) and SIGCHLD
// ignored as a careless caller may leave it: prints a line that stays in the buffer, starts a
// child that prints its own, and waits for it. The lines that came through the pipe.
std::string lines_of_a_started_child()
{
    int ends[2];
    if (pipe(ends) < 0)
        return "pipe failed";
    std::fflush(stdout);
    pid_t helper = fork();
    if (helper < 0)
        return "fork failed";
    if (helper == 0) {
        close(ends[0]);
        dup2(ends[1], STDOUT_FILENO);
        close(ends[1]);
        std::signal(SIGCHLD, SIG_IGN);
        std::printf("pending in the parent\n");
        pid_t child = start_child();
        if (child == 0) {
            std::printf("the child's own\n");
            std::fflush(stdout);  // what the child's buffer holds, as exit() would write it
            _exit(0);
        }
        int wait_status = 0;
        const bool waited = child > 0 && waitpid(child, &wait_status, 0) == child;
        std::printf("waited: %s\n", waited ? "yes" : "no");
        std::fflush(stdout);
        _exit(0);
    }
    close(ends[1]);
    std::string out;
    char buffer[256];
    for (ssize_t n = 0; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    close(ends[0]);
    waitpid(helper, nullptr, 0);
    return out;
}

TEST(StartChild, TheChildGetsNoPendingOutputAndCanBeWaitedFor)
{
    EXPECT_EQ(lines_of_a_started_child(), "pending in the parent\nthe child's own\nwaited: yes\n");
}

}  // namespace
