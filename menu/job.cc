#include "job.h"

#include <sys/wait.h>
#include <vector>

namespace {

// Children whose job has since moved on: their end is not reported, but they must still be
// reaped, or each would stay a zombie for the rest of the run.
std::vector<pid_t> released_children;

// The job stops tracking its child, if it has one.
void release_child(Job &job)
{
    if (job.running)
        released_children.push_back(job.pid);
    job.pid = 0;
    job.running = 0;
}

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
    job.status = "executando, pid=" + std::to_string(pid);
    job.pid = pid;
    job.running = 1;
}

void failed_job(Job &job)
{
    release_child(job);
    job.status = "falhou";
}

void end_job(Job &job, int wait_status)
{
    job.pid = 0;
    job.running = 0;
    job.status = wait_status == 0 ? "concluído" : "abortado";
}

void update_job(Job &job)
{
    if (!job.running)
        return;
    int wait_status = 0;
    // No WUNTRACED or WCONTINUED: a stopped or continued browser is still running.
    if (waitpid(job.pid, &wait_status, WNOHANG) == job.pid)
        end_job(job, wait_status);
}

void reap_released_children()
{
    std::erase_if(released_children, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}
