#include "job.h"

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <vector>

namespace {

// Children whose job has since moved on: their end is not reported, but they must still be
// reaped, or each would stay a zombie for the rest of the run.
std::vector<pid_t> released_children;

// The job tracks no child any more; its status stays as it was.
void track_nothing(Job &job)
{
    job.pid = 0;
    job.running = 0;
    job.group = 0;
    job.suspended = false;
}

// The job stops tracking its child, if it has one.
void release_child(Job &job)
{
    if (job.running)
        released_children.push_back(job.pid);
    track_nothing(job);
}

void show_running(Job &job)
{
    job.status = "executando, pid=" + std::to_string(job.pid);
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

Job browser_job;
Job text_editor_job;
Job terminal_job;
Job process_mgmt_job;

Job initialize_job()
{
    return Job{};
}

void start_job(Job &job, pid_t pid)
{
    release_child(job);
    job.pid = pid;
    job.running = 1;
    show_running(job);
}

void start_group_job(Job &job, pid_t pid)
{
    start_job(job, pid);
    job.group = pid;
}

void failed_job(Job &job)
{
    release_child(job);
    job.status = "falhou";
}

void end_job(Job &job, int wait_status)
{
    track_nothing(job);
    job.status = wait_status == 0 ? "concluído" : "abortado";
}

void suspend_job(Job &job)
{
    job.suspended = true;
    job.status = "suspenso, pid=" + std::to_string(job.pid);
}

void resume_job(Job &job)
{
    job.suspended = false;
    show_running(job);
}

void update_job(Job &job)
{
    // No WUNTRACED or WCONTINUED for a child in the menu's group: a stopped or continued
    // browser is still running. A job of its own group may be continued from outside too
    // (kill -CONT, as a shell's bg does): it then runs in the background.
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

bool ask_job_to_end(Job &job)
{
    if (!job.running)
        return false;
    if (job.group == 0) {
        kill(job.pid, SIGTERM);
        return true;
    }
    kill(-job.group, SIGTERM);
    if (job.suspended)
        kill(-job.group, SIGCONT);
    return true;
}

void hang_up_if_suspended(Job &job)
{
    if (!job.running || !job.suspended)
        return;
    kill(-job.group, SIGHUP);
    kill(-job.group, SIGCONT);
}

std::size_t reap_released_children()
{
    std::erase_if(released_children, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
    return released_children.size();
}
