// showany FILE: prints any file. A plain file through showplain, which replaces this
// process; a ".gz" file through showpacked in a child whose output comes back in a pipe.
#include "viewer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

int become_showplain(const std::string &name)
{
    exec_sibling("showplain", as_operand(name), "exec showplain");
    return status_failed;
}

// Puts descriptor `from` in the place of `to` and closes `from`. When `to` was closed when
// the program started, pipe() may have handed out that very number: then it is already in
// place and must stay open.
bool move_descriptor(FileDescriptor &from, int to)
{
    if (from.fd == to) {
        from.release();
        return true;
    }
    if (dup2(from.fd, to) < 0)
        return false;
    from.close_now();
    return true;
}

// The child: its standard output becomes the pipe's write end, then it becomes showpacked.
// The program is single-threaded, so stdio and the heap are safe to use here until the exec.
[[noreturn]] void become_showpacked(const std::string &name, FileDescriptor &read_end,
                                    FileDescriptor &write_end)
{
    std::puts("\nFilho iniciando execução do exec");
    read_end.close_now();
    if (!move_descriptor(write_end, STDOUT_FILENO)) {
        report_error("Erro no dup2");
        std::exit(status_failed);
    }
    exec_sibling("showpacked", name, "exec GZIP");
    // The normal exit: the line above, if still pending, goes into the pipe for the parent.
    std::exit(status_exec_failed);
}

// Relays everything that arrives on standard input to standard output, with the heading
// once the first bytes (or the end) are there.
CopyResult relay_with_heading()
{
    static char first[64 * 1024];
    ssize_t n = 0;
    do
        n = read(STDIN_FILENO, first, sizeof first);
    while (n < 0 && errno == EINTR);
    int read_error = errno;
    std::puts("\nPai recebeu: ");
    // The relayed bytes bypass the stdio buffer: what it holds must go out before them.
    if (std::fflush(stdout) != 0)
        return CopyResult::write_failed;
    if (n < 0) {
        errno = read_error;
        return CopyResult::read_failed;
    }
    if (!write_all(STDOUT_FILENO, {first, static_cast<std::size_t>(n)}))
        return CopyResult::write_failed;
    return n == 0 ? CopyResult::done : copy_all(STDIN_FILENO, STDOUT_FILENO);
}

// Waits for the chain started in child `pid`; its status, or status_failed for a failed wait.
int status_of_chain(pid_t pid)
{
    ChildEnd end;
    if (!wait_for_child(pid, end)) {
        report_error("Erro no wait");
        return status_failed;
    }
    return exit_code_of(end);
}

int show_through_pipe(const std::string &name)
{
    int ends[2];
    if (pipe(ends) < 0) {
        report_error("Erro no pipe");
        return status_failed;
    }
    FileDescriptor read_end(ends[0]);
    FileDescriptor write_end(ends[1]);
    reset_child_signal();
    pid_t pid = fork();
    if (pid < 0) {
        report_error("Erro no fork");
        return status_fork_failed;
    }
    if (pid == 0)
        become_showpacked(name, read_end, write_end);
    std::puts("\nPai esperando filho escrever na saída padrão...");
    // Our copy of the write end must go, or the read below never sees the end of the pipe.
    write_end.close_now();
    if (!move_descriptor(read_end, STDIN_FILENO)) {
        report_error("Erro no dup2");
        read_end.close_now();
        status_of_chain(pid);
        return status_failed;
    }
    CopyResult relayed = relay_with_heading();
    report_copy_failure(relayed);
    // A chain still writing gets a broken pipe now, instead of blocking on a full one.
    close(STDIN_FILENO);
    int chain_status = status_of_chain(pid);
    return relayed == CopyResult::done ? chain_status : status_failed;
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
