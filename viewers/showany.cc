// showany FILE: prints any file. A plain file through showplain, which replaces this
// process; a ".gz" file through showpacked in a child whose output comes back in a pipe.
#include "viewer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// The extension runs from the last '.' to the end of the name.
bool is_packed(const std::string &name)
{
    std::size_t dot = name.rfind('.');
    return dot != std::string::npos && name.compare(dot, std::string::npos, ".gz") == 0;
}

int become_showplain(const std::string &name)
{
    exec_sibling("showplain", as_operand(name));
    report_error("exec showplain");
    return status_failed;
}

// Puts descriptor `from` in the place of `to` and closes `from`. When `to` was closed when
// the program started, pipe() may have handed out that very number: then it is already in
// place and must stay open.
bool move_descriptor(int from, int to)
{
    if (from == to)
        return true;
    if (dup2(from, to) < 0)
        return false;
    close(from);
    return true;
}

// The child: its standard output becomes the pipe's write end, then it becomes showpacked.
[[noreturn]] void become_showpacked(const std::string &name, int read_end, int write_end)
{
    std::puts("\nFilho iniciando execução do exec");
    close(read_end);
    if (!move_descriptor(write_end, STDOUT_FILENO)) {
        report_error("Erro no dup2");
        std::exit(status_failed);
    }
    exec_sibling("showpacked", name);
    report_error("exec GZIP");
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

// Reports a failed relay; true when there was nothing to report.
bool relayed_all(CopyResult result)
{
    if (result == CopyResult::read_failed)
        report_error("Falha de leitura");
    if (result == CopyResult::write_failed)
        report_error("Falha de escrita");
    return result == CopyResult::done;
}

int show_through_pipe(const std::string &name)
{
    int ends[2];
    if (pipe(ends) < 0) {
        report_error("Erro no pipe");
        return status_failed;
    }
    pid_t pid = fork();
    if (pid < 0) {
        report_error("Erro no fork");
        return status_fork_failed;
    }
    if (pid == 0)
        become_showpacked(name, ends[0], ends[1]);
    std::puts("\nPai esperando filho escrever na saída padrão...");
    // Our copy of the write end must go, or the read below never sees the end of the pipe.
    close(ends[1]);
    if (!move_descriptor(ends[0], STDIN_FILENO)) {
        report_error("Erro no dup2");
        return status_failed;
    }
    bool relayed = relayed_all(relay_with_heading());
    // A chain still writing gets a broken pipe now, instead of blocking on a full one.
    close(STDIN_FILENO);
    int wait_status = 0;
    if (!wait_for_child(pid, wait_status)) {
        report_error("Erro no wait");
        return status_failed;
    }
    if (!relayed)
        return status_failed;
    return exit_code_of(wait_status);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return print_usage();
    const std::string name = argv[1];
    return is_packed(name) ? show_through_pipe(name) : become_showplain(name);
}
