#include "foreground.h"

#include "job.h"
#include "terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace {

// While it lives, the menu ignores SIGTTOU and SIGTTIN, from before the job can run until
// the terminal is back; then what the terminal stopped meanwhile goes on.
struct TerminalStopsIgnored {
    TerminalStopsIgnored() { ignore_terminal_stops(); }
    ~TerminalStopsIgnored()
    {
        continue_shared_group();
        give_back_terminal_stops();
    }
    TerminalStopsIgnored(const TerminalStopsIgnored &) = delete;
    TerminalStopsIgnored &operator=(const TerminalStopsIgnored &) = delete;
};

// Between fork and exec, in the child: the job's own process group and the terminal, then
// the mask that a program expects, empty. The dispositions are those the menu was given (it
// ignores SIGTTOU and SIGTTIN only for itself), as a shell's jobs get theirs. The menu is
// single-threaded: stdio is safe here, and _exit keeps the parent's buffers unwritten.
[[noreturn]] void become_job(std::vector<char *> &argv, const char *what)
{
    lead_foreground_group();
    give_back_terminal_stops();
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execvp(argv[0], argv.data());
    std::fprintf(stderr, "Erro ao iniciar o %s: %s\n", what, std::strerror(errno));
    _exit(127);
}

// A new job in a group of its own; false when it could not be created.
bool start_group(Job &job, const Foreground &how)
{
    std::vector<std::string> words = how.command;
    std::vector<char *> argv;
    argv.reserve(words.size() + 1);
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        failed_job(job);
        return false;
    }
    if (pid == 0)
        become_job(argv, how.what);
    // From this side as well, so that the group exists for the menu's signals whichever
    // runs first. The terminal is the child's to take: see lead_foreground_group.
    setpgid(pid, pid);
    start_group_job(job, pid);
    return true;
}

// A stopped job cannot have acted since it stopped: the terminal is handed to it before it
// is continued, so that it never runs outside the foreground, with the modes it had. One
// that runs in the background (continued from outside) is brought forward as fg brings
// one: with the terminal's modes as they are, `now`, which it may have set itself.
void continue_group(Job &job, const Foreground &how, const termios &now)
{
    hand_terminal_to(job.group, job.state == JobState::suspended ? job.modes : now);
    for (int signal : how.signals)
        signal_job(job, signal);
    resume_job(job);
}

// Starts or continues the job; false when nothing came to the foreground.
bool bring_forward(Job &job, const Foreground &how, const termios &before)
{
    if (how.command.empty()) {
        continue_group(job, how, before);
        return true;
    }
    if (!start_group(job, how))
        return false;
    job.modes = before;  // until it first stops, the modes it started with
    return true;
}

}  // namespace

Foreground new_job(std::vector<std::string> command, const char *what)
{
    Foreground how;
    how.command = std::move(command);
    how.what = what;
    return how;
}

Foreground existing_job(std::vector<int> signals)
{
    Foreground how;
    how.signals = std::move(signals);
    return how;
}

void run_in_foreground(Job &job, const Foreground &how)
{
    // The menu's text ("Abrindo editor...") ends its line before the job has the terminal:
    // the job's first bytes (a shell that draws its prompt from the line's start, an error)
    // must not be glued to it or write over it. Ours alone to write: the child must not
    // write out a copy of it too.
    std::putchar('\n');
    std::fflush(stdout);
    const termios before = modes_to_give_back();
    TerminalStopsIgnored ignored;
    if (!bring_forward(job, how, before))
        return;
    wait_for_job(job);
    int error = take_terminal_back(before, job.state == JobState::suspended ? &job.modes : nullptr);
    if (error != 0)
        std::fprintf(stderr, "Erro ao retomar o terminal: %s\n", std::strerror(error));
}
