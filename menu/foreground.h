// Foreground jobs: the one way a job starts or continues in front of the user, on the
// terminal, and the menu gets the terminal back after it.
#pragma once

#include <string>
#include <vector>

struct Job;

// How a job comes to the foreground: a new program, or the job's existing group.
struct Foreground {
    std::vector<std::string> command;  // a new job: its program and arguments
    const char *what = "";             // a new job's name in "Erro ao iniciar o WHAT: ..."
    std::vector<int> signals;          // an existing job: sent to its group once it has the terminal
};

// A new job running `command`; `what` names it in "Erro ao iniciar o WHAT: ...".
Foreground new_job(std::vector<std::string> command, const char *what);

// The job's existing group, sent `signals` once it has the terminal.
Foreground existing_job(std::vector<int> signals);

// Ends the line of the menu's text before it, then notes the terminal's modes to give back,
// before the fork or the continue, when the job cannot have changed them yet. A new job
// leads a group of its own and takes the terminal itself; an existing one is handed the
// terminal (a suspended one with the modes it had, one that runs in the background with
// the modes as they are), then gets `how.signals`. Waits until the job ends or stops, then
// takes the terminal back; a take-back that fails is reported ("Erro ao retomar o
// terminal: ..."). Call it only with a terminal (have_terminal()).
void run_in_foreground(Job &job, const Foreground &how);
