// A program on the slave side of a real pseudo-terminal, leading a session of its own, and the
// test's side of the conversation: what it sends and what it waits to see. Every wait is
// bounded and fails rather than hangs.
#pragma once

#include "run.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

// The session's processes are killed when this goes.
struct Pty {
    pid_t pid = -1;         // -1 once reaped
    pid_t group = -1;       // the session's process group, ended when this goes
    int master = -1;
    std::string output;     // everything read so far, "\r\n" turned into "\n"
    std::size_t mark = 0;   // expect() searches from here and moves it past the match
    Pty() = default;
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;
    ~Pty();
};

// Starts argv on a terminal of 40 rows and 120 columns; false after a test failure when it
// could not be started.
bool start_pty(Pty &pty, const std::vector<std::string> &argv, const RunOptions &options = {});
// Waits until `text` appears after the mark; false after the timeout.
bool expect(Pty &pty, const std::string &text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
void send(Pty &pty, const std::string &text);
// Reads until the program ends; its exit code, or -1 after the timeout.
int wait_exit(Pty &pty, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Reads whatever arrives for `quiet` without waiting for anything in particular.
void drain(Pty &pty, std::chrono::milliseconds quiet);
