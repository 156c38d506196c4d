#include "browser.h"

#include "input.h"
#include "job.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

bool read_string(std::string &line, std::size_t max_length)
{
    if (!read_line(line, max_length))
        return false;
    // The text ends at a carriage return, and at a zero byte, which no argument can hold.
    std::size_t end = line.find_first_of(std::string_view("\r\0", 2));
    if (end != std::string::npos)
        line.resize(end);
    return true;
}

namespace {

// Ignores `signal` here; the browser is to get it back with its default action, unless the
// menu's own caller had it ignored already (a menu started in the background, say).
void ignore_while_waiting(int signal, sigset_t &defaults_for_browser)
{
    if (std::signal(signal, SIG_IGN) != SIG_IGN)
        sigaddset(&defaults_for_browser, signal);
}

// The attributes for the browser: SIGINT and SIGQUIT back to their default action where this
// child ignores them only for itself. An error number, 0 for none.
int browser_attributes(posix_spawnattr_t &attributes, const sigset_t &defaults)
{
    int error = posix_spawnattr_init(&attributes);
    if (error != 0)
        return error;
    error = posix_spawnattr_setsigdefault(&attributes, &defaults);
    if (error == 0)
        error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    if (error != 0)
        posix_spawnattr_destroy(&attributes);
    return error;
}

}  // namespace

bool abre_navegador(const std::string &url)
{
    // ^C and ^\ at the terminal reach the whole foreground process group: the menu, this
    // child and the browser. This child ignores them, so that it stays to reap the browser;
    // the browser gets them as it would have. Dispositions survive exec, which is why the
    // browser's must be set back explicitly (POSIX_SPAWN_SETSIGDEF).
    sigset_t defaults;
    sigemptyset(&defaults);
    ignore_while_waiting(SIGINT, defaults);
    ignore_while_waiting(SIGQUIT, defaults);
    posix_spawnattr_t attributes;
    int error = browser_attributes(attributes, defaults);

    char program[] = "firefox";
    char option[] = "--new-window";
    std::string argument = url;
    char *argv[] = {program, option, url.empty() ? nullptr : argument.data(), nullptr};
    pid_t pid = 0;
    if (error == 0) {
        error = posix_spawnp(&pid, program, nullptr, &attributes, argv, environ);
        posix_spawnattr_destroy(&attributes);
    }
    if (error != 0) {
        std::fprintf(stderr, "Erro ao iniciar o firefox: %s\n", std::strerror(error));
        return false;
    }
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

bool run_browser_job()
{
    std::printf("\n\nDigite a URL desejada: ");
    std::string url;
    if (!read_string(url, url_max_length)) {
        // ^D at the prompt cancels the entry; it must not open the browser with no URL.
        forget_end_of_input();
        return false;
    }
    std::printf("\n\nAbrindo navegador...");
    // Written now, so that the text is ours alone to write and stands before the browser's output.
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid < 0) {
        failed_job(browser_job);
        return true;
    }
    if (pid == 0) {
        // The job tracks this child, not the browser: like system(), it runs the browser and
        // waits for it, so the job ends when the browser has gone, and the child alone meets
        // ^C and ^\ ignored. The menu is single-threaded, so the child may use stdio and the
        // heap freely. It ends with _exit, not exit: the parent's stdio buffers stay
        // unwritten here, and the read position of a standard input shared with the parent
        // (a file) is not moved back to what the parent has read so far.
        _exit(abre_navegador(url) ? 0 : 127);
    }
    start_job(browser_job, pid);
    return true;
}
