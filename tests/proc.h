// What /proc tells of a process. A process that is gone reads as none: the caller decides
// whether that is a failure.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// The state letter (R, S, Z, ...) and the parent of process `pid`; false when it is gone.
bool read_process_stat(pid_t pid, char &state, pid_t &parent);

// The state letter of process `pid` in /proc (R, S, Z, ...), or 0 when there is none.
char process_state(pid_t pid);

// The signals that process `pid` ignores, as the bit mask of /proc/PID/status (bit N-1 for
// signal N); a test failure and 0 when there is no such line.
unsigned long long ignored_signals_of(pid_t pid);

// The signals that process `pid` blocks (SigBlk), in the same form.
unsigned long long blocked_signals_of(pid_t pid);

// The children of process `pid`, as /proc/PID/task/PID/children tells them; none when it is gone.
std::vector<pid_t> children_of(pid_t pid);

// When process `pid` started, in clock ticks after boot, which tells it from a later process
// given the same pid; 0 when it is gone.
unsigned long long process_start_time(pid_t pid);

// Every process that /proc shows now.
std::vector<pid_t> process_ids();

// Whether the environment process `pid` started with holds `entry` ("NAME=value"); false
// when it is gone or its environment is not ours to read.
bool environment_holds(pid_t pid, const std::string &entry);
