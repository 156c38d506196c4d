// The commands that entries 2 and 3 run: the user's editor and shell, as the environment
// names them.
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
