// What the three viewers share: error reports, the ".gz" rule, finding a sibling program,
// full writes and the copy loop, and reading a child's end.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>
#include <sys/types.h>

// Exit statuses of the viewers.
constexpr int status_ok = 0;
constexpr int status_failed = 1;
constexpr int status_exec_failed = 127;  // the shells' convention for a program not started
constexpr int status_fork_failed = 255;

constexpr std::string_view packed_extension = ".gz";

// Owns one descriptor and closes it when it goes out of scope.
struct FileDescriptor {
    int fd = -1;
    explicit FileDescriptor(int descriptor) : fd(descriptor) {}
    ~FileDescriptor() { close_now(); }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    void close_now();
    // Gives the descriptor up without closing it.
    int release();
};

// "TEXT: <system's description of error>" and a newline on standard error.
void report_error(std::string_view text, int error = errno);

// "Informe o nome do arquivo!" on standard output, for a missing argument.
void print_usage();

// True for a name whose extension, the part from its last '.' to the end, is exactly ".gz":
// archive.tar.gz and .gz are; notes.GZ, notes.gz.bak and notes.gzip are not.
bool is_packed_name(std::string_view name);

// The program `name` in the folder of this program's own executable, so that the viewers
// work from any directory and never run a stray copy from the current one. False, with
// errno set, when the executable's own path cannot be read.
bool sibling_path(std::string_view name, std::string &path);

// Replaces this process with the program `name` beside it, run with the one argument
// `argument`; argument 0 is the program's path. Returns only on failure, after reporting it:
// "EXEC_TEXT: ..." for a failed exec, or why this program's own folder is unknown.
void exec_sibling(std::string_view name, const std::string &argument, std::string_view exec_text);

// A file name as a program's argument: "./NAME" for a name that begins with '-', so that it
// is never taken for an option.
std::string as_operand(const std::string &name);

// Writes all of `data`, through short writes and interruptions; false, errno set, on failure
// (a write that moves nothing counts as one).
bool write_all(int fd, std::string_view data);

enum class CopyResult { done, read_failed, write_failed };

// Copies everything from `in` until its end to `out`, in the kernel where the descriptors
// allow it. On failure, errno tells why and the result which side failed.
CopyResult copy_all(int in, int out);

// "Falha de leitura: ..." or "Falha de escrita: ..." for a copy that failed; nothing for one
// that did not.
void report_copy_failure(CopyResult result);

// How a child ended: exited with `number`, or killed by signal `number`.
struct ChildEnd {
    bool killed = false;
    int number = 0;
};

// Waits for the child `pid` to end, through interruptions; false, errno set, on failure.
bool wait_for_child(pid_t pid, ChildEnd &end);

// The shells' reading of a child's end: N for an exit with N, 128 + N for signal N.
int exit_code_of(ChildEnd end);

// A caller may hand us SIGCHLD ignored (it survives exec); the kernel would then reap our
// children itself and every wait would fail. Called before the first fork.
void reset_child_signal();
