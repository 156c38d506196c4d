// showpacked FILE.gz: decompresses FILE.gz into FILE with gzip, then becomes showplain FILE.
#include "viewer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The child. The program is single-threaded, so no lock can be held by a thread that the
// child lacks: stdio and the heap are safe to use here until the exec.
[[noreturn]] void become_gzip(const std::string &name)
{
    std::puts("Filho GZIP Iniciando...");
    std::printf("ARQUIVO: %s\n", name.c_str());
    // gzip takes options from $GZIP too: with "-N" it would name FILE after what the archive
    // recorded, and the FILE shown would be another. No "-f": an existing FILE stays.
    unsetenv("GZIP");
    std::string operand = as_operand(name);
    execlp("gzip", "gzip", "-d", operand.c_str(), nullptr);
    report_error("exec GZIP");
    // The normal exit writes out the two lines above; they are this child's own, since the
    // parent had printed nothing when it forked.
    std::exit(status_exec_failed);
}

// True when gzip turned NAME.gz into NAME: it ended with 0, or with its warning status 2
// and the compressed file gone (status 2 also means "NAME exists; not overwritten").
bool gzip_decompressed(ChildEnd end, const std::string &name)
{
    if (end.killed)
        return false;
    struct stat info {};
    return end.number == 0 || (end.number == 2 && lstat(name.c_str(), &info) < 0 && errno == ENOENT);
}

void report_gzip_failure(ChildEnd end, const std::string &name)
{
    std::fprintf(stderr, "Falha ao descompactar %s: gzip terminou %s %d\n", name.c_str(),
                 end.killed ? "pelo sinal" : "com status", end.number);
}

int show_packed(const std::string &name)
{
    // A name that is only the extension leaves no name to decompress into.
    if (!is_packed_name(name) || name.size() == packed_extension.size()) {
        std::fprintf(stderr, "Nome de arquivo sem a extensão .gz: %s\n", name.c_str());
        return status_failed;
    }
    const std::string unpacked = name.substr(0, name.size() - packed_extension.size());
    reset_child_signal();
    pid_t pid = fork();
    if (pid < 0) {
        report_error("Erro no fork");
        return status_fork_failed;
    }
    if (pid == 0)
        become_gzip(name);
    std::puts("Pai esperando filho GZIP executar...");
    ChildEnd end;
    if (!wait_for_child(pid, end)) {
        report_error("Erro no wait");
        return status_failed;
    }
    if (!gzip_decompressed(end, name)) {
        report_gzip_failure(end, name);
        return status_failed;
    }
    std::printf("ARQUIVO: %s\n", unpacked.c_str());
    // Not flushed: when standard output is a pipe or a file, the lines above are dropped
    // with this process image, and what follows in the output is showplain's alone.
    exec_sibling("showplain", as_operand(unpacked), "exec showplain");
    return status_failed;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        print_usage();
        return status_ok;
    }
    return show_packed(argv[1]);
}
