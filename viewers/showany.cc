// showany FILE: prints any file. A plain file through showplain, which replaces this
// process; a ".gz" file through showpacked in a child whose output comes back in a pipe.
#include "copy.h"
#include "names.h"
#include "process.h"
#include "report.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The first read: what a pipe holds at once when its writer has not enlarged it.
constexpr std::size_t first_read_size = std::size_t{64} * 1024;

int become_showplain(const std::string &name)
{
    exec_sibling("showplain", name, "exec showplain");
    return status_failed;
}

// Puts descriptor `from` in the place of `to` and closes `from`; an error number on failure.
// When `to` was closed when the program started, pipe() may have handed out that very
// number: then it is already in place and must stay open.
int move_descriptor(FileDescriptor &from, int to)
{
    if (from.fd == to) {
        from.release();
        return 0;
    }
    if (dup2(from.fd, to) < 0)
        return errno;
    from.close_now();
    return 0;
}

// The child: its standard output becomes the pipe's write end, then it becomes showpacked.
// The program is single-threaded, so stdio and the heap are safe to use here until the exec.
[[noreturn]] void become_showpacked(const std::string &name, FileDescriptor &read_end,
                                    FileDescriptor &write_end)
{
    std::puts("\nFilho iniciando execução do exec");
    // The read end is the parent's; kept here, a parent that is gone would not break the pipe.
    read_end.close_now();
    if (int error = move_descriptor(write_end, STDOUT_FILENO)) {
        report_error("Erro no dup2", error);
        std::exit(status_failed);
    }
    exec_sibling("showpacked", name, "exec GZIP");
    // The normal exit: the line above, if still pending, goes into the pipe for the parent.
    std::exit(status_exec_failed);
}

// Relays everything that arrives on standard input to standard output. The heading comes
// once the first bytes (or the end) have arrived; then, since the relayed bytes go to
// descriptor 1 itself, past the stdio buffer, what that buffer holds is written out first.
CopyResult relay_with_heading()
{
    std::vector<char> space(first_read_size);
    std::string_view first;
    int read_error = read_once(STDIN_FILENO, space, first);
    std::puts("\nPai recebeu: ");
    if (std::fflush(stdout) != 0)
        return {CopyResult::writing, errno};
    if (read_error != 0)
        return {CopyResult::reading, read_error};
    if (int error = write_all(STDOUT_FILENO, first))
        return {CopyResult::writing, error};
    return first.empty() ? CopyResult{} : copy_all(STDIN_FILENO, STDOUT_FILENO);
}

// Waits for the chain started in child `pid`; its status, or status_failed for a failed wait.
int status_of_chain(pid_t pid)
{
    ChildEnd end;
    if (int error = wait_for_child(pid, end)) {
        report_error("Erro no wait", error);
        return status_failed;
    }
    return exit_code_of(end);
}

int show_through_pipe(const std::string &name)
{
    // Without O_CLOEXEC: each side closes by hand the ends it does not use, before its exec
    // and before its read. The end the child keeps must survive its exec: dup2's copy on 1
    // would lose the flag anyway, but where the caller had closed 0 and 1, pipe() hands out
    // the write end as 1 already, move_descriptor leaves it there, and the flag would stay.
    int ends[2];
    if (pipe(ends) < 0) {
        report_error("Erro no pipe", errno);
        return status_failed;
    }
    FileDescriptor read_end(ends[0]);
    FileDescriptor write_end(ends[1]);
    pid_t pid = start_child();
    if (pid < 0)
        return status_fork_failed;
    if (pid == 0)
        become_showpacked(name, read_end, write_end);
    std::puts("\nPai esperando filho escrever na saída padrão...");
    // Our copy of the write end must go, or the read below never sees the end of the pipe.
    write_end.close_now();
    if (int error = move_descriptor(read_end, STDIN_FILENO)) {
        report_error("Erro no dup2", error);
        read_end.close_now();  // before the wait: a chain blocked on a full pipe then ends
        status_of_chain(pid);
        return status_failed;
    }
    CopyResult relayed = relay_with_heading();
    report_copy_failure(relayed);
    // A chain still writing gets a broken pipe now, instead of blocking on a full one.
    close(STDIN_FILENO);
    int chain_status = status_of_chain(pid);
    return relayed.failed == CopyResult::none ? chain_status : status_failed;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        print_usage();
        return status_ok;
    }
    const std::string name = argv[1];
    return is_packed_name(name) ? show_through_pipe(name) : become_showplain(name);
}
