// bare FILE.gz: the pipe story as a textbook tells it, and nothing more. A child runs
// `gzip -dc FILE.gz` with its standard output into a pipe; the parent reads the pipe and
// copies what arrives to its own standard output, then waits. LEARN.md reads it first, and
// then shows, step by step, which of its failures the real programs answer.
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    int ends[2];
    if (pipe(ends) < 0) {
        perror("pipe");
        return 1;
    }
    std::printf("bare: gzip -dc %s\n", argv[1]);
    pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        return 1;
    }
    if (pid == 0) {
        close(ends[0]);
        dup2(ends[1], 1);
        close(ends[1]);
        execlp("gzip", "gzip", "-dc", argv[1], static_cast<char *>(nullptr));
        perror("execlp");
        std::exit(127);
    }
    close(ends[1]);
    dup2(ends[0], 0);
    close(ends[0]);
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(0, buffer, sizeof buffer)) > 0) {
        if (write(1, buffer, static_cast<size_t>(n)) < 0)
            break;
    }
    int status = 0;
    wait(&status);
    return WEXITSTATUS(status);
}
