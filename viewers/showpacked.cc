// showpacked FILE.gz: decompresses FILE.gz into FILE with gzip, then becomes showplain FILE.
#include "viewer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string extension = ".gz";

[[noreturn]] void become_gzip(const std::string &name)
{
    std::puts("Filho GZIP Iniciando...");
    std::printf("ARQUIVO: %s\n", name.c_str());
    // No "-f": gzip leaves an existing FILE alone and says so.
    std::string operand = as_operand(name);
    execlp("gzip", "gzip", "-d", operand.c_str(), nullptr);
    report_error("exec GZIP");
    // The normal exit writes out the two lines above; they are this child's own, since the
    // parent had printed nothing when it forked.
    std::exit(status_exec_failed);
}

// True when gzip turned NAME.gz into NAME: it ended with 0, or with its warning status 2
// and the compressed file gone (status 2 also means "NAME exists; not overwritten").
bool gzip_decompressed(int wait_status, const std::string &name)
{
    if (!WIFEXITED(wait_status))
        return false;
    int code = WEXITSTATUS(wait_status);
    struct stat info {};
    return code == 0 || (code == 2 && lstat(name.c_str(), &info) < 0 && errno == ENOENT);
}

void report_gzip_failure(int wait_status, const std::string &name)
{
    if (WIFSIGNALED(wait_status))
        std::fprintf(stderr, "Falha ao descompactar %s: gzip terminou pelo sinal %d\n", name.c_str(),
                     WTERMSIG(wait_status));
    else
        std::fprintf(stderr, "Falha ao descompactar %s: gzip terminou com status %d\n", name.c_str(),
                     WEXITSTATUS(wait_status));
}

int show_packed(const std::string &name)
{
    if (name.size() <= extension.size() || !name.ends_with(extension)) {
        std::fprintf(stderr, "Nome de arquivo sem a extensão .gz: %s\n", name.c_str());
        return status_failed;
    }
    const std::string unpacked = name.substr(0, name.size() - extension.size());
    pid_t pid = fork();
    if (pid < 0) {
        report_error("Erro no fork");
        return status_fork_failed;
    }
    if (pid == 0)
        become_gzip(name);
    std::puts("Pai esperando filho GZIP executar...");
    int wait_status = 0;
    if (!wait_for_child(pid, wait_status)) {
        report_error("Erro no wait");
        return status_failed;
    }
    if (!gzip_decompressed(wait_status, name)) {
        report_gzip_failure(wait_status, name);
        return status_failed;
    }
    std::printf("ARQUIVO: %s\n", unpacked.c_str());
    // Not flushed: when standard output is a pipe or a file, the lines above are dropped
    // with this process image, and what follows in the output is showplain's alone.
    exec_sibling("showplain", as_operand(unpacked));
    report_error("exec showplain");
    return status_failed;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return print_usage();
    return show_packed(argv[1]);
}
