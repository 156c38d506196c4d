// The job table of the applications menu: what the menu knows of each entry's child process.
#pragma once

#include <string>
#include <sys/types.h>

struct Job {
    std::string status = "parado";  // shown between parentheses in the menu
    int running = 0;                // 1 exactly while pid holds a tracked child
    pid_t pid = 0;                  // 0 when no child is tracked
};

extern Job browser_job;
extern Job text_editor_job;
extern Job terminal_job;
extern Job process_mgmt_job;

// A job in the state "parado", tracking nothing.
Job initialize_job();

// The job now tracks child `pid`. A child it tracked before is released: its end is no longer
// reported, it is only reaped by reap_released_children.
void start_job(Job &job, pid_t pid);

// The job's child could not be created. A child it tracked before is released as above.
void failed_job(Job &job);

// The job's child has ended with the raw wait status `wait_status`.
void end_job(Job &job, int wait_status);

// Notices, without blocking, whether the tracked child has ended, and reaps it if so.
void update_job(Job &job);

// Reaps, without blocking, those released children that have ended.
void reap_released_children();
