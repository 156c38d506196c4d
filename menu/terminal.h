// The terminal the menu reads from, taken back after a browser has changed it.
#pragma once

// Notes the terminal's modes and whether the menu's process group is its foreground group.
// Nothing to note when standard input is no terminal.
void remember_terminal();

// What shells do after a job: a browser that shares the terminal may end leaving it in
// another mode (no echo, no line editing) or with its own process group in the foreground,
// where the menu's next read would stop it (SIGTTIN). Gives the terminal back the state that
// remember_terminal() noted. Call it only while no browser is running, or it would take the
// terminal from under one that uses it.
void take_back_terminal();
