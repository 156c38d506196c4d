// Menu entries 2 and 3: the user's editor and shell, run as foreground jobs on the terminal.
#pragma once

#include <string>
#include <vector>

// The text editor's command: $VISUAL, else $EDITOR (an empty value counts as unset), split
// on blanks, never read by a shell; else the first of editor, nano, vi found on PATH ("vi"
// when none is, so that starting it reports why).
std::vector<std::string> editor_command();

// The editor's arguments for the file name typed: none for an empty name, "./NAME" for a
// name that begins with '-' or '+', which the editor would read as an option or as a
// command to run (vi's "+cmd").
std::vector<std::string> editor_arguments(const std::string &name);

// The shell's command: $SHELL, else /bin/sh.
std::vector<std::string> shell_command();

// Entry 2: asks for a file name and runs the editor on it in the foreground, or brings the
// editor's job forward when it has one, suspended or continued from outside into the
// background (never a second editor beside it). False when the input ended before the
// name's line began: nothing was started.
bool run_editor_job();

// Entry 3: runs the user's shell in the foreground, or brings its job forward as entry 2 does.
void run_terminal_job();

struct Job;

// Entry 4's work on a job that runs or is suspended: SIGTERM to every process of the job. A
// suspended job gets it with SIGCONT, in the foreground, and the menu waits for it as for
// any foreground job: until it has ended, or stopped again.
void finalize_job(Job &job);
