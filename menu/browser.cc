#include "browser.h"

#include "job.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

std::string read_string(std::size_t max_length)
{
    // A prompt without a newline must be visible while we wait, whatever the buffering.
    std::fflush(stdout);
    std::string line;
    int c = 0;
    while ((c = std::getchar()) != EOF && c != '\n') {
        if (line.size() < max_length)
            line.push_back(static_cast<char>(c));
    }
    // The text ends at a carriage return, and at a zero byte, which no argument can hold.
    std::size_t end = line.find_first_of(std::string_view("\r\0", 2));
    if (end != std::string::npos)
        line.resize(end);
    return line;
}

bool abre_navegador(const std::string &url)
{
    // As with system(): while the browser runs, ^C and ^\ at the terminal are meant for it,
    // and it gets them with their default action.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGQUIT, SIG_IGN);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    char program[] = "firefox";
    char option[] = "--new-window";
    std::string argument = url;
    char *argv[] = {program, option, url.empty() ? nullptr : argument.data(), nullptr};
    pid_t pid = 0;
    int error = posix_spawnp(&pid, program, nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        std::fprintf(stderr, "Erro ao iniciar o firefox: %s\n", std::strerror(error));
        return false;
    }
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

void run_browser_job()
{
    std::printf("\n\nDigite a URL desejada: ");
    std::string url = read_string(url_max_length);
    std::printf("\n\nAbrindo navegador...");
    // Written now, so that the text is ours alone to write and stands before the browser's output.
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid < 0) {
        failed_job(browser_job);
        return;
    }
    if (pid == 0) {
        // _exit, not exit: the parent's stdio buffers stay unwritten here, and the read
        // position of a standard input shared with the parent is not moved back.
        _exit(abre_navegador(url) ? 0 : 127);
    }
    start_job(browser_job, pid);
}
