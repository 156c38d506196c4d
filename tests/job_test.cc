// The job record's state machine, driven with real children of this test process.
#include "job.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

pid_t child_that_exits(int code)
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(code);
    return pid;
}

pid_t child_that_sleeps()
{
    pid_t pid = fork();
    if (pid == 0) {
        pause();
        _exit(0);
    }
    return pid;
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
        int exit_code;   // -1: killed by SIGKILL instead
        const char *status;
    };
    const Case cases[] = {
        {"exit 0", 0, "concluído"},
        {"exit 3", 3, "abortado"},
        {"killed", -1, "abortado"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Job job = initialize_job();
        pid_t pid = c.exit_code >= 0 ? child_that_exits(c.exit_code) : child_that_sleeps();
        start_job(job, pid);
        EXPECT_EQ(job.status, "executando, pid=" + std::to_string(pid));
        if (c.exit_code < 0)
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
    pid_t pid = child_that_sleeps();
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
    pid_t first = child_that_exits(0);
    start_job(job, first);
    pid_t second = child_that_sleeps();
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
    pid_t pid = child_that_exits(0);
    start_job(job, pid);
    failed_job(job);
    EXPECT_EQ(job.status, "falhou");
    EXPECT_EQ(job.running, 0);
    EXPECT_EQ(job.pid, 0);
    waitpid(pid, nullptr, 0);
    pid = child_that_exits(0);
    start_job(job, pid);
    await_end_without_reaping(pid);
    update_job(job);
    EXPECT_EQ(job.status, "concluído");
}

}  // namespace
