#include "browser.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Ignores `signal` here; the browser is to get it back with its default action, unless the
// menu's own caller had it ignored already (a menu started in the background, say).
void ignore_while_waiting(int signal, sigset_t &defaults_for_browser)
{
    if (std::signal(signal, SIG_IGN) != SIG_IGN)
        sigaddset(&defaults_for_browser, signal);
}

// The attributes for the browser: SIGINT and SIGQUIT back to their default action where this
// child ignores them only for itself, and an empty signal mask, as every job starts with. An
// error number, 0 for none.
int browser_attributes(posix_spawnattr_t &attributes, const sigset_t &defaults)
{
    sigset_t none;
    sigemptyset(&none);
    int error = posix_spawnattr_init(&attributes);
    if (error != 0)
        return error;
    error = posix_spawnattr_setsigdefault(&attributes, &defaults);
    if (error == 0)
        error = posix_spawnattr_setsigmask(&attributes, &none);
    if (error == 0)
        error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (error != 0)
        posix_spawnattr_destroy(&attributes);
    return error;
}

// The browser that a SIGTERM is passed on to, 0 while there is none; and whether one came.
volatile std::sig_atomic_t browser_to_end = 0;
volatile std::sig_atomic_t asked_to_end = 0;

extern "C" void pass_on_end(int)
{
    asked_to_end = 1;
    if (browser_to_end > 0)
        kill(browser_to_end, SIGTERM);
}

// The menu ends the browser job by sending this child SIGTERM: the browser shares the menu's
// process group (so that ^C reaches it), so the menu cannot signal it as a group. Caught
// from here on, whatever the menu's caller did with it; blocked until the browser's pid is
// known, so that none is lost. Every other signal is unblocked: the mask is the caller's,
// and one that blocked SIGTERM would leave entry 4 without effect.
void pass_on_sigterm()
{
    struct sigaction pass_on {};
    pass_on.sa_handler = pass_on_end;
    sigemptyset(&pass_on.sa_mask);
    sigaction(SIGTERM, &pass_on, nullptr);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_SETMASK, &term, nullptr);
}

// Once the browser's pid is known (or none will be): nothing blocked, a SIGTERM that came
// meanwhile is caught now.
void unblock_all()
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Ends this child by SIGTERM if it was asked to, so that the menu sees the job killed.
void end_as_asked()
{
    if (!asked_to_end)
        return;
    std::signal(SIGTERM, SIG_DFL);
    raise(SIGTERM);
}

// Waits until the browser has ended, reaping it only once no SIGTERM can be passed on to its
// pid any more (which could by then name another process).
void wait_for_browser(pid_t pid)
{
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    browser_to_end = 0;
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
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
    pass_on_sigterm();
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
    if (error == 0)
        browser_to_end = pid;
    unblock_all();
    if (error != 0) {
        std::fprintf(stderr, "Erro ao iniciar o firefox: %s\n", std::strerror(error));
        end_as_asked();
        return false;
    }
    wait_for_browser(pid);
    end_as_asked();
    return true;
}
