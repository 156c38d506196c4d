// One job of the applications menu: what the menu knows of an entry's child process.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <termios.h>

enum class JobState {
    idle,       // never started
    running,    // a tracked child runs
    suspended,  // the tracked child is stopped (^Z, say): it waits to be continued
    concluded,  // the child ended with status 0
    aborted,    // the child ended otherwise, or can never be waited for
    failed,     // the child could not be created
};

struct Job {
    JobState state = JobState::idle;
    std::string status = "parado";  // shown between parentheses in the menu; written from state
    int running = 0;                // 1 exactly while pid holds a tracked child; written from state
    pid_t pid = 0;                  // 0 when no child is tracked
    pid_t group = 0;                // the job's own process group; 0 when it shares the menu's
    termios modes{};                // the terminal's modes when it stopped, given back with it
};

// A job in the state idle, tracking nothing.
Job initialize_job();

// The job now tracks child `pid`, which shares the menu's process group. A child it tracked
// before is released: its end is no longer reported, it is only reaped by
// reap_released_children.
void start_job(Job &job, pid_t pid);

// As start_job, for a child that leads a process group of its own (a foreground job).
void start_group_job(Job &job, pid_t pid);

// The job's child could not be created. A child it tracked before is released as above.
void failed_job(Job &job);

// The job's child has ended with the raw wait status `wait_status`.
void end_job(Job &job, int wait_status);

// The job's child has stopped ("suspenso, pid=N"), or has been continued ("executando").
void suspend_job(Job &job);
void resume_job(Job &job);

// Notices, without blocking, whether the tracked child has ended, and reaps it if so; for a
// job with a group of its own, also whether it has stopped or been continued. A child that
// cannot be waited for at all (another waiter took it) is gone: the job is "abortado".
void update_job(Job &job);

// Blocks until the tracked child has ended or stopped, and records which.
void wait_for_job(Job &job);

// Sends `signal` to every process of the job: to its group, or, for a job in the menu's
// group, to the child, which passes it on. False when the job tracks nothing.
bool signal_job(const Job &job, int signal);

// A suspended job could never run again once the menu has gone: SIGHUP and SIGCONT, as a
// hang-up of the terminal would give it. A job that runs is left alone.
void hang_up_if_suspended(const Job &job);

// SIGCONT to every process of the menu's own group: the browser, the child that waits for
// it, and what they started there. The terminal stops them when they touch it while a
// foreground job has it; they go on once the menu has it back, and before the menu ends,
// which would leave a stopped group orphaned, to die of the kernel's hang-up. One stopped
// from outside (SIGSTOP) goes on with them.
void continue_shared_group();

// Reaps, without blocking, those released children that have ended; how many still run.
std::size_t reap_released_children();
