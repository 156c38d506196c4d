// A program that runs while the test acts on it: the test reads what it has written so far,
// signals it, and waits for it to end. It runs in a process group of its own, which is ended
// when the record goes. Every wait is bounded and fails rather than hangs.
#pragma once

#include "run.h"

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

struct Background {
    pid_t pid = -1;      // -1 once reaped
    pid_t group = -1;    // its process group, which may outlive it
    int status = -1;     // its exit code, or 128 + signal number, once it has ended
    int in = -1;         // its standard input: the test writes here, or closes it
    int out = -1;        // its standard output and error, read into `out_text` and `err_text`
    int err = -1;
    std::string out_text;
    std::string err_text;
    Background() = default;
    Background(const Background &) = delete;
    Background &operator=(const Background &) = delete;
    ~Background();
};

// Starts argv with the options' folder, signals and environment (not their redirections);
// false after a test failure when it could not be started.
bool start_background(Background &program, const std::vector<std::string> &argv, const RunOptions &options = {});

// Reads until `text` is in what the program wrote (on standard error when `on_error`);
// false after the timeout.
bool wait_for_text(Background &program, const std::string &text, bool on_error,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Reads until the program itself has ended (what it started may hold its output still open);
// its exit code, or -1 after the timeout.
int wait_for_end(Background &program, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Reads until every writer of its output and error has let go, then reaps it; its exit code,
// or -1 after the timeout.
int read_to_end(Background &program, std::chrono::milliseconds timeout = std::chrono::seconds(10));
