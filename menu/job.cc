#include "job.h"

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Children whose job has since moved on: their end is not reported, but they must still be
// reaped, or each would stay a zombie for the rest of the run.
std::vector<pid_t> released_children;

bool tracks_child(JobState state)
{
    return state == JobState::running || state == JobState::suspended;
}

std::string status_of(const Job &job)
{
    switch (job.state) {
    case JobState::idle:
        return "parado";
    case JobState::running:
        return "executando, pid=" + std::to_string(job.pid);
    case JobState::suspended:
        return "suspenso, pid=" + std::to_string(job.pid);
    case JobState::concluded:
        return "concluído";
    case JobState::aborted:
        return "abortado";
    case JobState::failed:
        return "falhou";
    }
    return "parado";
}

// The one writer of what is shown: the state, then status and running from it. A state that
// tracks no child forgets the child.
void set_state(Job &job, JobState state)
{
    job.state = state;
    if (!tracks_child(state)) {
        job.pid = 0;
        job.group = 0;
    }
    job.running = tracks_child(state) ? 1 : 0;
    job.status = status_of(job);
}

// The job stops tracking its child, if it has one; the state is set next by the caller.
void release_child(Job &job)
{
    if (job.running)
        released_children.push_back(job.pid);
    job.pid = 0;
    job.group = 0;
}

// What a wait reported of the tracked child.
void record_change(Job &job, int wait_status)
{
    if (WIFSTOPPED(wait_status))
        suspend_job(job);
    else if (WIFCONTINUED(wait_status))
        resume_job(job);
    else
        end_job(job, wait_status);
}

// A raw wait status that end_job reads as "abortado": the child was never seen to end well.
constexpr int lost_child = -1;

}  // namespace

Job initialize_job()
{
    return Job{};
}

void start_job(Job &job, pid_t pid)
{
    release_child(job);
    job.pid = pid;
    set_state(job, JobState::running);
}

void start_group_job(Job &job, pid_t pid)
{
    start_job(job, pid);
    job.group = pid;
}

void failed_job(Job &job)
{
    release_child(job);
    set_state(job, JobState::failed);
}

void end_job(Job &job, int wait_status)
{
    set_state(job, wait_status == 0 ? JobState::concluded : JobState::aborted);
}

void suspend_job(Job &job)
{
    set_state(job, JobState::suspended);
}

void resume_job(Job &job)
{
    set_state(job, JobState::running);
}

void update_job(Job &job)
{
    // No WUNTRACED or WCONTINUED for a child in the menu's group: a stopped or continued
    // browser is still running. A job of its own group may be stopped or continued from
    // outside the menu too (kill -STOP, kill -CONT), and the menu must show it.
    const int options = WNOHANG | (job.group != 0 ? WUNTRACED | WCONTINUED : 0);
    while (job.running) {
        int wait_status = 0;
        pid_t reported = waitpid(job.pid, &wait_status, options);
        if (reported == 0)
            return;
        if (reported < 0 && errno == EINTR)
            continue;
        // Any other failure (ECHILD) means that this child can never be waited for: left
        // running, the job would show "executando" for ever.
        record_change(job, reported < 0 ? lost_child : wait_status);
    }
}

void wait_for_job(Job &job)
{
    int wait_status = 0;
    pid_t reported = -1;
    while ((reported = waitpid(job.pid, &wait_status, WUNTRACED)) < 0 && errno == EINTR) {
    }
    record_change(job, reported < 0 ? lost_child : wait_status);
}

bool signal_job(const Job &job, int signal)
{
    if (!job.running)
        return false;
    kill(job.group != 0 ? -job.group : job.pid, signal);
    return true;
}

void hang_up_if_suspended(const Job &job)
{
    if (job.state != JobState::suspended)
        return;
    signal_job(job, SIGHUP);
    signal_job(job, SIGCONT);
}

void continue_shared_group()
{
    kill(-getpgrp(), SIGCONT);
}

std::size_t reap_released_children()
{
    std::erase_if(released_children, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
    return released_children.size();
}
