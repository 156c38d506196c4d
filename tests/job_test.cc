// The job record's state machine, driven with real children of this test process.
#include "job.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int sleeps_until_killed = -1;

// A child of this test that ends at once with exit code `code`, or that sleeps until it is
// killed. A failed fork fails the test, so no pid below is ever <= 0. A sleeping child cannot
// outlive a test that crashed: it dies with this process, and after two minutes in any case.
::testing::AssertionResult fork_child(pid_t &pid, int code)
{
    const pid_t test = getpid();
    pid = fork();
    if (pid < 0)
        return ::testing::AssertionFailure() << "fork: " << strerror(errno);
    if (pid == 0) {
        if (code == sleeps_until_killed) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != test)
                _exit(1);  // the test ended before the line above
            alarm(120);
            pause();
        }
        _exit(code);
    }
    return ::testing::AssertionSuccess();
}

// Blocks until the child has ended, but leaves it unreaped for update_job to find.
void await_end_without_reaping(pid_t pid)
{
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
}

TEST(Job, StartsStoppedAndStaysSoWhenPolled)
{
    Job job = initialize_job();
    for (int i = 0; i < 3; ++i) {
        update_job(job);
        EXPECT_EQ(job.status, "parado");
        EXPECT_EQ(job.running, 0);
        EXPECT_EQ(job.pid, 0);
    }
}

TEST(Job, EndedChildIsNoticedAtTheFirstPoll)
{
    struct Case {
        const char *name;
        int exit_code;   // sleeps_until_killed: killed by SIGKILL instead
        const char *status;
    };
    const Case cases[] = {
        {"exit 0", 0, "concluído"},
        {"exit 3", 3, "abortado"},
        {"killed", sleeps_until_killed, "abortado"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Job job = initialize_job();
        pid_t pid = 0;
        ASSERT_TRUE(fork_child(pid, c.exit_code));
        start_job(job, pid);
        EXPECT_EQ(job.status, "executando, pid=" + std::to_string(pid));
        if (c.exit_code == sleeps_until_killed)
            kill(pid, SIGKILL);
        await_end_without_reaping(pid);
        update_job(job);
        EXPECT_EQ(job.status, c.status);
        EXPECT_EQ(job.running, 0);
        EXPECT_EQ(job.pid, 0);
        EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << "the poll must have reaped the child";
        update_job(job);
        EXPECT_EQ(job.status, c.status);
    }
}

TEST(Job, RunningChildKeepsItsStatusAcrossPolls)
{
    Job job = initialize_job();
    pid_t pid = 0;
    ASSERT_TRUE(fork_child(pid, sleeps_until_killed));
    start_job(job, pid);
    for (int i = 0; i < 5; ++i) {
        update_job(job);
        EXPECT_EQ(job.status, "executando, pid=" + std::to_string(pid));
        EXPECT_EQ(job.running, 1);
        EXPECT_EQ(job.pid, pid);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

TEST(Job, SecondStartTracksTheNewChild)
{
    Job job = initialize_job();
    pid_t first = 0;
    pid_t second = 0;
    ASSERT_TRUE(fork_child(first, 0));
    start_job(job, first);
    ASSERT_TRUE(fork_child(second, sleeps_until_killed));
    start_job(job, second);
    EXPECT_EQ(job.status, "executando, pid=" + std::to_string(second));
    await_end_without_reaping(first);
    update_job(job);
    EXPECT_EQ(job.status, "executando, pid=" + std::to_string(second))
        << "the first child's end must not be reported";
    reap_released_children();
    EXPECT_EQ(waitpid(first, nullptr, WNOHANG), -1) << "but the first child must be reaped";
    kill(second, SIGKILL);
    await_end_without_reaping(second);
    update_job(job);
    EXPECT_EQ(job.status, "abortado");
}

TEST(Job, FailedJobTracksNothingAndCanStartAgain)
{
    Job job = initialize_job();
    pid_t pid = 0;
    ASSERT_TRUE(fork_child(pid, 0));
    start_job(job, pid);
    failed_job(job);
    EXPECT_EQ(job.status, "falhou");
    EXPECT_EQ(job.running, 0);
    EXPECT_EQ(job.pid, 0);
    await_end_without_reaping(pid);
    reap_released_children();
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << "the child it tracked is still reaped";
    ASSERT_TRUE(fork_child(pid, 0));
    start_job(job, pid);
    await_end_without_reaping(pid);
    update_job(job);
    EXPECT_EQ(job.status, "concluído");
}

}  // namespace
