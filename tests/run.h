// Runs a built program to its end with real pipes: what the test writes goes to its standard
// input, and its standard output and error come back whole. The program runs in a process
// group of its own, which the timeout ends: nothing it started outlives the test.
#pragma once

#include <chrono>
#include <fcntl.h>
#include <map>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <vector>

struct RunOptions {
    std::string cwd;                                // empty: the test's own
    std::map<std::string, std::string> env;         // set on top of the test's environment
    std::vector<std::string> unset;                 // names removed from it
    std::optional<std::string> input;               // written to standard input, then closed
    std::string stdin_path;                         // standard input from this file instead
    std::string stdout_path;                        // standard output into this file instead,
    int stdout_flags = O_WRONLY | O_CREAT | O_TRUNC;  // opened so,
    bool stdout_at_end = false;                     // and positioned at its end
    bool stdin_closed = false;                      // start with descriptor 0 closed
    bool stdout_closed = false;                     // start with descriptor 1 closed
    std::vector<int> ignored_signals;               // start with these ignored
    std::vector<int> blocked_signals;               // and with these blocked
    std::optional<rlim_t> file_size_limit;          // RLIMIT_FSIZE, in bytes
    std::vector<std::string> preload;               // LD_PRELOAD libraries
    bool subreaper = false;                         // adopts its orphaned descendants
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
};

struct RunResult {
    std::string out;
    std::string err;  // the harness's own report, too, when the program could not be started
    int status = -1;  // exit code, or 128 + signal number
    bool timed_out = false;
};

// Runs argv (argv[0] looked up on PATH when it holds no '/') to its end.
RunResult run(const std::vector<std::string> &argv, const RunOptions &options = {});

// `content` compressed by the gzip on PATH.
std::string gzip_bytes(const std::string &content);
