// A test's child between fork and exec, shared by the pipe and the terminal harness. The test
// process runs other threads, so after fork the child makes only async-signal-safe calls:
// everything it needs (the program's path, the argument and environment arrays) is made
// before fork, and a failure is told to the parent as an error number through a
// close-on-exec pipe, which the parent words. End of file on that pipe means the exec took.
#pragma once

#include "run.h"

#include <string>
#include <sys/types.h>
#include <vector>

// The steps of the child that can fail.
enum class ChildStep { chdir, setrlimit, prctl, dup2, execve };

struct ExecPlan {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::vector<char *> arg_pointers;
    std::vector<char *> env_pointers;
    const RunOptions *options = nullptr;
    int report[2] = {-1, -1};  // the child writes a failed step and its errno into report[1]
    ExecPlan() = default;
    ExecPlan(const ExecPlan &) = delete;
    ExecPlan &operator=(const ExecPlan &) = delete;
    ~ExecPlan();
};

// The first executable called `name` in the test's own PATH; empty when there is none.
std::string find_on_path(const std::string &name);

// Fills `plan` for running argv with `options` (which must outlive it); false after a test
// failure when the report pipe cannot be made.
bool make_plan(ExecPlan &plan, const std::vector<std::string> &argv, const RunOptions &options);

// In the child: tells the parent that `step` failed with errno, and ends.
[[noreturn]] void child_fails(const ExecPlan &plan, ChildStep step);

// In the child: closes every descriptor from 3 on but the report pipe's.
void close_other_descriptors(const ExecPlan &plan);

// In the child: the working folder, signal dispositions and limits the options ask for, then
// the program.
[[noreturn]] void exec_child(const ExecPlan &plan);

// In the parent, after fork: waits until the child has run the program or failed; empty
// when the program runs, else a test failure and its wording.
std::string exec_outcome(ExecPlan &plan);

// A pipe whose ends are close-on-exec and above the standard descriptors (a test process
// started with one of them closed would be handed it, and dup2 onto itself keeps the flag);
// false after a test failure.
bool open_pipe(int ends[2]);

void close_fd(int &fd);

// A wait status as the shells read it: the exit code, or 128 + signal number; -1 otherwise.
int exit_code(int wait_status);

// Ends every process of the group that `leader` leads. Never for a pid <= 0: kill(0) and
// kill(-1) would reach this test's own group, or every process the user may signal.
void kill_group(pid_t leader);
