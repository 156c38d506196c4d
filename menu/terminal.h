// The terminal the menu shares with the user's shell and with its own jobs, handled as a
// job-control shell handles it.
#pragma once

#include <sys/types.h>
#include <termios.h>

// When standard input is the menu's controlling terminal: waits, stopped, until the menu is
// in the terminal's foreground (a menu started with `&` waits for `fg`), then notes the
// terminal's modes, the ones to give back after each job. Nothing when standard input is
// no terminal, or one that no shell can hand over (an orphaned process group).
void take_control_of_terminal();

// True when take_control_of_terminal() found a terminal to share with foreground jobs.
bool have_terminal();

// In a foreground job's child, before exec: a process group of its own, made the terminal's
// foreground group from this side, so that the program never runs before it owns the
// terminal. The parent never hands a new job the terminal: the job may already have given
// it to one of its own children, which a late hand-over from the parent would stop.
void lead_foreground_group();

// The terminal's modes now (those noted at start, if they cannot be read): what to give back
// after a job, noted before the job can change them.
termios modes_to_give_back();

// For a job that continues, before its SIGCONT: process group `group` becomes the
// terminal's foreground group, with `modes` (those it had when it stopped).
void hand_terminal_to(pid_t group, const termios &modes);

// After a foreground job has ended or stopped: the menu's group in the foreground again,
// the modes `before` given back. A job that stopped gets the modes it leaves saved in
// `stopped_modes`, to continue with them. 0, or the error number of the first step that
// failed.
int take_terminal_back(const termios &before, termios *stopped_modes);

// While a foreground job has the terminal, the menu ignores SIGTTOU and SIGTTIN. A browser
// shares the menu's process group, and what it does to the terminal then (a write with
// tostop set, a change of modes, a read) sends the signal to the whole group: were the menu
// stopped with it, the user's shell would take the terminal from the job. The browser and
// the child that waits for it are stopped alone, as a shell's background job would be.
// give_back_terminal_stops sets both back as the menu was given them, in the menu after the
// job and in a job's child before exec.
void ignore_terminal_stops();
void give_back_terminal_stops();

// What shells do after a job: a browser that shares the terminal may end leaving it in
// another mode (no echo, no line editing) or with its own process group in the foreground,
// where the menu's next read would stop it (SIGTTIN). Gives back the menu's foreground and
// the modes noted at start. Call it only while no process that shares the terminal runs,
// or it would change the terminal under one that uses it.
void restore_terminal();
