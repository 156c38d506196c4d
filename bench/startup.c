/* startup: the fixed cost of starting a program, without a shell's or the benchmark's own.
 *
 *   startup N [-c SRC DST] [-r PATH]... -- PROGRAM ARG... [-- PROGRAM ARG...]
 *
 * Runs the commands N times, one after the other in each run, each with fork and exec and
 * its standard output on /dev/null, and prints the wall time of each run in microseconds,
 * one line a run. Before each run, untimed, it removes every PATH and copies SRC to DST. */
#define _POSIX_C_SOURCE 200809L /* NOLINT(bugprone-reserved-identifier): the feature-test macro */

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { max_commands = 8, max_removals = 8 };

static void fail(const char *what)
{
    perror(what);
    exit(1);
}

static void copy_file(const char *from, const char *to)
{
    int in = open(from, O_RDONLY);
    struct stat info;
    if (in < 0 || fstat(in, &info) < 0)
        fail(from);
    int out = open(to, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0)
        fail(to);
    for (off_t done = 0; done < info.st_size;) {
        ssize_t n = sendfile(out, in, NULL, (size_t)(info.st_size - done));
        if (n <= 0)
            fail("sendfile");
        done += n;
    }
    close(in);
    close(out);
}

static void run_command(char **argv, int null_output)
{
    if (!argv[0]) {
        fprintf(stderr, "startup: an empty command after --\n");
        exit(2);
    }
    pid_t pid = fork();
    if (pid < 0)
        fail("fork");
    if (pid == 0) {
        /* Without its output on /dev/null the program would write into ours, and the time
         * measured would be another. */
        if (dup2(null_output, STDOUT_FILENO) < 0) {
            perror("dup2");
            _exit(127);
        }
        execv(argv[0], argv);
        perror(argv[0]);
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) < 0)
        fail("waitpid");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "%s ended with status %d\n", argv[0], status);
        exit(1);
    }
}

static double now_us(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: startup N [-c SRC DST] [-r PATH]... -- PROGRAM ARG... [-- ...]\n");
        return 2;
    }
    long runs = atol(argv[1]);
    const char *copy_from = NULL, *copy_to = NULL;
    const char *removals[max_removals];
    int removal_count = 0;
    int i = 2;
    for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
        if (strcmp(argv[i], "-c") == 0 && i + 2 < argc) {
            copy_from = argv[++i];
            copy_to = argv[++i];
        } else if (strcmp(argv[i], "-r") == 0 && i + 1 < argc && removal_count < max_removals) {
            removals[removal_count++] = argv[++i];
        } else {
            fprintf(stderr, "startup: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    char **commands[max_commands];
    int command_count = 0;
    for (; i < argc && command_count < max_commands; ++i) {
        if (strcmp(argv[i], "--") == 0) {
            argv[i] = NULL; /* ends the previous command's argument list */
            commands[command_count++] = &argv[i + 1];
        }
    }
    int null_output = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_output < 0)
        fail("/dev/null");
    for (long run = 0; run < runs; ++run) {
        for (int r = 0; r < removal_count; ++r)
            unlink(removals[r]);
        if (copy_from)
            copy_file(copy_from, copy_to);
        double start = now_us();
        for (int c = 0; c < command_count; ++c)
            run_command(commands[c], null_output);
        printf("%.1f\n", now_us() - start);
    }
    return 0;
}
