// The job record's state machine, driven with real children of this test process.
#include "job.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int sleeps_until_killed = -1;
constexpr int stops_in_own_group = -2;  // leads a group of its own, stops, then sleeps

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
        if (code == stops_in_own_group) {
            setpgid(0, 0);
            raise(SIGSTOP);
        }
        if (code == sleeps_until_killed || code == stops_in_own_group) {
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

// A child that cannot be waited for (something else reaped it) is gone: left running, the
// job would show "executando" for ever.
TEST(Job, ChildThatCannotBeWaitedForIsAborted)
{
    Job job = initialize_job();
    pid_t pid = 0;
    ASSERT_TRUE(fork_child(pid, 0));
    ASSERT_EQ(waitpid(pid, nullptr, 0), pid);  // reaped behind the job's back
    start_job(job, pid);
    update_job(job);
    EXPECT_EQ(job.status, "abortado");
    EXPECT_EQ(job.running, 0);
    EXPECT_EQ(job.pid, 0);
}

// A job of its own group stops and continues; the menu's poll and its blocking wait see both.
TEST(Job, GroupJobIsSuspendedAndResumed)
{
    Job job = initialize_job();
    pid_t pid = 0;
    ASSERT_TRUE(fork_child(pid, stops_in_own_group));
    setpgid(pid, pid);
    start_group_job(job, pid);
    EXPECT_EQ(job.group, pid);
    wait_for_job(job);
    EXPECT_EQ(job.status, "suspenso, pid=" + std::to_string(pid));
    EXPECT_EQ(job.state, JobState::suspended);
    EXPECT_EQ(job.running, 1);
    update_job(job);
    EXPECT_EQ(job.status, "suspenso, pid=" + std::to_string(pid)) << "a stop is reported once";
    kill(-pid, SIGCONT);
    for (int i = 0; i < 1000 && job.state == JobState::suspended; ++i) {
        usleep(10000);
        update_job(job);
    }
    EXPECT_EQ(job.status, "executando, pid=" + std::to_string(pid));
    EXPECT_EQ(job.state, JobState::running);
    kill(-pid, SIGKILL);
    wait_for_job(job);
    EXPECT_EQ(job.status, "abortado");
    EXPECT_EQ(job.group, 0);
}

// What the menu shows follows from the job's state alone, through every change of it.
TEST(Job, WhatIsShownFollowsTheState)
{
    Job job = initialize_job();
    struct Step {
        const char *name;
        void (*change)(Job &);
        JobState state;
        std::string status;  // with the pid 4242 where it shows one
        int running;
    };
    const Step steps[] = {
        {"start", [](Job &j) { start_group_job(j, 4242); }, JobState::running, "executando, pid=4242", 1},
        {"stop", suspend_job, JobState::suspended, "suspenso, pid=4242", 1},
        {"continue", resume_job, JobState::running, "executando, pid=4242", 1},
        {"end with 0", [](Job &j) { end_job(j, 0); }, JobState::concluded, "concluído", 0},
        {"start again", [](Job &j) { start_group_job(j, 4242); }, JobState::running, "executando, pid=4242", 1},
        {"end otherwise", [](Job &j) { end_job(j, 256); }, JobState::aborted, "abortado", 0},
        {"fail to start", failed_job, JobState::failed, "falhou", 0},
    };
    EXPECT_EQ(job.state, JobState::idle);
    EXPECT_EQ(job.status, "parado");
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.change(job);
        EXPECT_EQ(job.state, step.state);
        EXPECT_EQ(job.status, step.status);
        EXPECT_EQ(job.running, step.running);
        EXPECT_EQ(job.pid, step.running ? 4242 : 0);
    }
}

// Asked to end, a suspended job gets SIGTERM and SIGCONT (entry 4's signals, outside the
// foreground), and so ends; so does a hung-up one.
TEST(Job, SuspendedJobEndsWhenAskedOrHungUp)
{
    struct Case {
        const char *name;
        void (*end)(Job &);
    };
    const Case cases[] = {
        {"asked to end", [](Job &job) { EXPECT_TRUE(signal_job(job, SIGTERM) && signal_job(job, SIGCONT)); }},
        {"hung up", [](Job &job) { hang_up_if_suspended(job); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Job job = initialize_job();
        pid_t pid = 0;
        ASSERT_TRUE(fork_child(pid, stops_in_own_group));
        setpgid(pid, pid);
        start_group_job(job, pid);
        wait_for_job(job);
        ASSERT_EQ(job.state, JobState::suspended);
        c.end(job);
        wait_for_job(job);
        EXPECT_EQ(job.status, "abortado");
    }
    Job idle = initialize_job();
    EXPECT_FALSE(signal_job(idle, SIGTERM)) << "nothing to end";
}

}  // namespace
