// Processes as the viewers use them: a descriptor that closes itself, starting a child and
// reading how it ended, finding a sibling program and becoming it.
// A function that can fail and leaves the report to its caller returns the error number (0
// for none), as posix_spawn does, so that nothing between a failure and its report (a free,
// a printf) can change its cause.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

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

// How a child ended: it exited with `exit_status`, or, when `killed_by` is not 0, the
// signal `killed_by` ended it.
struct ChildEnd {
    int exit_status = 0;
    int killed_by = 0;
};

// Waits for the child `pid` to end, through interruptions.
int wait_for_child(pid_t pid, ChildEnd &end);

// The shells' reading of a child's end: N for an exit with N, 128 + N for signal N.
int exit_code_of(ChildEnd end);

// The program `name` in the folder of this program's own executable, so that the viewers
// work from any directory and never run a stray copy from the current one. The folder comes
// from /proc/self/exe, or, where /proc is not mounted, from the path this program was
// started by; never from argv[0] nor from the current folder.
int sibling_path(std::string_view name, std::string &path);

// Replaces this process with the program `name` beside it, run with the one argument
// `argument`; argument 0 is the program's path. Returns only on failure, after reporting it:
// "EXEC_TEXT: ..." for a failed exec, or why this program's own folder is unknown.
void exec_sibling(std::string_view name, const std::string &argument, std::string_view exec_text);
