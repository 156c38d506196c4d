// The work of the menu's entries 1 to 4, each on the job that the menu's table gives it.
#pragma once

struct Job;

// Entry 1: asks for a URL and starts the browser job's child (abre_navegador) in the menu's
// process group. A URL that begins with '-' is refused ("URL inválida: ..."). False when
// the input ended before the URL line began: nothing was started.
bool run_browser_job(Job &job);

// Entry 2: asks for a file name and runs the editor on it in the foreground, or continues
// the suspended editor. False when the input ended before the name's line began: nothing
// was started.
bool run_editor_job(Job &job);

// Entry 3: runs the user's shell in the foreground, or continues the suspended one.
void run_terminal_job(Job &job);

// What entry 4 can end: the label and the job of the entry that a key chooses; no job for a
// key that chooses none, or an entry without one to end.
struct JobEntry {
    const char *label = nullptr;
    Job *job = nullptr;
};

// Entry 4: asks for the number of a job and ends it: SIGTERM to every process of the job. A
// suspended job gets it with SIGCONT, in the foreground, and the menu waits for it as for
// any foreground job: until it has ended, or stopped again. False when the input ended
// before the number's line began.
bool finaliza_processo(JobEntry (*entry_for)(char key));
