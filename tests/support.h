// Helpers for black-box tests: run a built program with real pipes or a real terminal.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

using namespace std::chrono_literals;

// A fresh directory, removed with everything in it at the end of the test.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string operator/(const std::string &name) const { return path + "/" + name; }
};

void write_file(const std::string &path, const std::string &content);
std::string read_file(const std::string &path);
bool file_exists(const std::string &path);
std::string gzip_bytes(const std::string &content);  // through the real gzip

struct RunOptions {
    std::string cwd;                                // empty: the test's own
    std::map<std::string, std::string> env;         // set on top of the test's environment
    std::vector<std::string> unset_env;
    std::optional<std::string> input;               // written to standard input, then closed
    std::string stdin_path;                         // standard input from this file instead
    std::string stdout_path;                        // standard output into this file instead
    bool stdout_append = false;
    bool stdin_closed = false;                      // start with descriptor 0 closed
    bool stdout_closed = false;                     // start with descriptor 1 closed
    std::vector<std::string> preload;               // LD_PRELOAD libraries
    std::chrono::milliseconds timeout = 30s;
};

struct RunResult {
    std::string out;
    std::string err;
    int status = -1;  // exit code, or 128 + signal number
    bool timed_out = false;
};

RunResult run(const std::vector<std::string> &argv, const RunOptions &options = {});

// Exit code of a raw wait status, or 128 + N for a death by signal N.
int exit_code(int wait_status);

// A program running on the slave side of a real pseudo-terminal.
struct Pty {
    pid_t pid = -1;
    int master = -1;
    std::string output;     // everything read so far, "\r\n" turned into "\n"
    std::size_t mark = 0;   // expect() searches from here and moves it past the match
    ~Pty();
};

bool start_pty(Pty &pty, const std::vector<std::string> &argv, const RunOptions &options = {});
// Waits until `text` appears after the mark; false after the timeout.
bool expect(Pty &pty, const std::string &text, std::chrono::milliseconds timeout = 10s);
void send(Pty &pty, const std::string &text);
// Reads until the program ends; its exit code, or -1 after the timeout.
int wait_exit(Pty &pty, std::chrono::milliseconds timeout = 10s);
// Reads whatever arrives for `quiet` without waiting for anything in particular.
void drain(Pty &pty, std::chrono::milliseconds quiet);

std::size_t count_of(const std::string &haystack, const std::string &needle);
