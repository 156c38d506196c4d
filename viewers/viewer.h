// What the three viewers share: error reports, finding a sibling program, full writes and
// the copy loop, and reading a child's end.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

// Exit statuses of the viewers.
constexpr int status_ok = 0;
constexpr int status_failed = 1;
constexpr int status_exec_failed = 127;  // the shells' convention for a program not started
constexpr int status_fork_failed = 255;

// Owns one descriptor and closes it when it goes out of scope.
struct FileDescriptor {
    int fd = -1;
    explicit FileDescriptor(int descriptor) : fd(descriptor) {}
    ~FileDescriptor() { close_now(); }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    void close_now();
};

// "TEXT: <system's description of errno>" and a newline on standard error.
void report_error(std::string_view text);

// "Informe o nome do arquivo!" on standard output; the status for a missing argument.
int print_usage();

// The program `name` in the folder of this program's own executable, so that the viewers
// work from any directory and never run a stray copy from the current one.
std::string sibling_path(std::string_view name);

// Replaces this process with the program `name` beside it (sibling_path), run with the one
// argument `argument`; argument 0 is the program's path. Returns only when that failed.
void exec_sibling(std::string_view name, const std::string &argument);

// A file name as a program's argument: "./NAME" for a name that begins with '-', so that it
// is never taken for an option.
std::string as_operand(const std::string &name);

// Writes all of `data`, through short writes and interruptions; false, errno set, on failure.
bool write_all(int fd, std::string_view data);

enum class CopyResult { done, read_failed, write_failed };

// Copies everything from `in` until its end to `out`, in the kernel where the descriptors
// allow it. On failure, errno tells why and the result which side failed.
CopyResult copy_all(int in, int out);

// Waits for the child `pid` to end, through interruptions; false, errno set, on failure.
bool wait_for_child(pid_t pid, int &wait_status);

// The shells' reading of a wait status: N for an exit with N, 128 + N for signal N.
int exit_code_of(int wait_status);
