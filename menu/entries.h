// The work of the menu's entries 1 to 4, each on the job that the menu's table gives it.
#pragma once

#include <span>

struct Job;

// Entry 1: asks for a URL and starts the browser job's child (abre_navegador) in the menu's
// process group. A URL that begins with '-' is refused ("URL inválida: ..."). False when
// the input ended before the URL line began: nothing was started.
bool run_browser_job(Job &job);

// Entry 2: asks for a file name and runs the editor on it in the foreground, or brings the
// editor's job forward when it has one, suspended or continued from outside into the
// background (never a second editor beside it). False when the input ended before the
// name's line began: nothing was started.
bool run_editor_job(Job &job);

// Entry 3: runs the user's shell in the foreground, or brings its job forward as entry 2 does.
void run_terminal_job(Job &job);

// What entry 4 can end: an entry's key (its number), its label and its job.
struct JobEntry {
    char key = 0;
    const char *label = nullptr;
    Job *job = nullptr;
};

// Entry 4: asks for a job, by its number or by the pid its status shows, and ends it:
// SIGTERM to every process of the job. A suspended job gets it with SIGCONT, in the
// foreground, and the menu waits for it as for any foreground job: until it has ended, or
// stopped again. False when the input ended before the line began.
bool finaliza_processo(std::span<const JobEntry> jobs);
