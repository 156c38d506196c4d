// What the three viewers share: starting a child and reading its end, finding a sibling
// program and becoming it, error reports and the ".gz" rule. Moving bytes is in copy.h.
// A function that can fail and leaves the report to its caller returns the error number (0
// for none), as posix_spawn does, so that nothing between a failure and its report (a free,
// a printf) can change its cause.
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
    // Gives the descriptor up without closing it.
    int release();
};

// Starts a child process: the pid in the parent, 0 in the child, or -1 after reporting
// "Erro no fork: ...". Before the fork, SIGCHLD goes back to its default (a caller may have
// it ignored, and the kernel would then reap the child itself so that every wait fails),
// and pending standard output is written out, so that the child's buffer holds only what
// the child prints: a child may then end with exit() after a failed exec, and its own
// lines come out, once.
pid_t start_child();

// How a child ended: exited with `number`, or killed by signal `number`.
struct ChildEnd {
    bool killed = false;
    int number = 0;
};

// Waits for the child `pid` to end, through interruptions.
int wait_for_child(pid_t pid, ChildEnd &end);

// The shells' reading of a child's end: N for an exit with N, 128 + N for signal N.
int exit_code_of(ChildEnd end);

// The program `name` in the folder of this program's own executable, so that the viewers
// work from any directory and never run a stray copy from the current one.
int sibling_path(std::string_view name, std::string &path);

// Replaces this process with the program `name` beside it, run with the one argument
// `argument`; argument 0 is the program's path. Returns only on failure, after reporting it:
// "EXEC_TEXT: ..." for a failed exec, or why this program's own folder is unknown.
void exec_sibling(std::string_view name, const std::string &argument, std::string_view exec_text);

// A file name as a program's argument: "./NAME" for a name that begins with '-', so that it
// is never taken for an option.
std::string as_operand(const std::string &name);

// "TEXT: <system's description of error>" and a newline on standard error.
void report_error(std::string_view text, int error);

// "Informe o nome do arquivo!" on standard output, for a missing argument.
void print_usage();

// True for a name whose extension, the part from its last '.' to the end, is exactly ".gz":
// archive.tar.gz and .gz are; notes.GZ, notes.gz.bak and notes.gzip are not.
bool is_packed_name(std::string_view name);

// What gzip -d makes of a packed name: the name without its ".gz". Empty for ".gz" alone,
// which leaves no name to decompress into.
std::string unpacked_name(std::string_view packed);
