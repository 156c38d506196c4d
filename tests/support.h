// Helpers for black-box tests: run a built program with real pipes or a real terminal.
// Each program under test runs in a process group of its own, and a timeout ends the group:
// nothing it started outlives the test.
#pragma once

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

// A fresh directory, removed with everything in it at the end of the test.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string operator/(const std::string &name) const { return path + "/" + name; }
};

// Fixtures fail the test at their cause (the path and the system's reason).
void write_file(const std::string &path, const std::string &content);
std::string read_file(const std::string &path);
bool file_exists(const std::string &path);
std::string gzip_bytes(const std::string &content);  // through the gzip on PATH

// Equal bytes; otherwise both lengths and the first offset where they differ.
::testing::AssertionResult same_bytes(const std::string &actual, const std::string &expected);

struct RunOptions {
    std::string cwd;                                // empty: the test's own
    std::map<std::string, std::string> env;         // set on top of the test's environment
    std::optional<std::string> input;               // written to standard input, then closed
    std::string stdin_path;                         // standard input from this file instead
    std::string stdout_path;                        // standard output into this file instead,
    int stdout_flags = O_WRONLY | O_CREAT | O_TRUNC;  // opened so,
    bool stdout_at_end = false;                     // and positioned at its end
    bool stdin_closed = false;                      // start with descriptor 0 closed
    bool stdout_closed = false;                     // start with descriptor 1 closed
    std::vector<int> ignored_signals;               // start with these ignored
    std::optional<rlim_t> file_size_limit;          // RLIMIT_FSIZE, in bytes
    std::vector<std::string> preload;               // LD_PRELOAD libraries
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
};

struct RunResult {
    std::string out;
    std::string err;
    int status = -1;  // exit code, or 128 + signal number
    bool timed_out = false;
};

// Runs argv (argv[0] looked up on PATH when it holds no '/') to its end.
RunResult run(const std::vector<std::string> &argv, const RunOptions &options = {});

// The fault library (tests/fault_inject.cc) preloaded into a run: `fault` holds FAULT_CALL
// and the rest; the sentinel and the report are files in `folder`, removed first.
struct FaultPlan {
    std::string sentinel;  // one line per program that loaded the library: its file name
    std::string report;    // what the program left at its exit
};
FaultPlan preload_faults(RunOptions &options, const std::string &library, const std::string &folder,
                         const std::map<std::string, std::string> &fault);

// True when the library was loaded into `program` (a path; its file name counts), not only
// into a program it started.
bool faults_reached(const FaultPlan &plan, const std::string &program);

// The state letter (R, S, Z, ...) and the parent of process `pid`; false when it is gone.
bool read_process_stat(pid_t pid, char &state, pid_t &parent);

// The state letter of process `pid` in /proc (R, S, Z, ...), or 0 when there is none.
char process_state(pid_t pid);

// The signals that process `pid` ignores, as the bit mask of /proc/PID/status (bit N-1 for
// signal N).
unsigned long long ignored_signals_of(pid_t pid);

// A program running on the slave side of a real pseudo-terminal, leading a session of its
// own; the session's processes are killed when this goes.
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

bool start_pty(Pty &pty, const std::vector<std::string> &argv, const RunOptions &options = {});
// Waits until `text` appears after the mark; false after the timeout.
bool expect(Pty &pty, const std::string &text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
void send(Pty &pty, const std::string &text);
// Reads until the program ends; its exit code, or -1 after the timeout.
int wait_exit(Pty &pty, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Reads whatever arrives for `quiet` without waiting for anything in particular.
void drain(Pty &pty, std::chrono::milliseconds quiet);

std::size_t count_of(const std::string &haystack, const std::string &needle);
