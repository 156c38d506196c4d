#include "job.h"

#include <sys/wait.h>

Job browser_job;
Job text_editor_job;
Job terminal_job;
Job process_mgmt_job;

Job initialize_job()
{
    return Job{"parado", 0, 0};
}

void start_job(Job &job, pid_t pid)
{
    job.status = "executando, pid=" + std::to_string(pid);
    job.pid = pid;
    job.running = 1;
}

void failed_job(Job &job)
{
    job.pid = 0;
    job.running = 0;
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
