#include "entries.h"

#include "browser.h"
#include "commands.h"
#include "foreground.h"
#include "input.h"
#include "job.h"
#include "terminal.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace {

// Without a terminal there is nothing to hand over: a program that reads it would only read
// the menu's own input.
bool terminal_missing()
{
    if (have_terminal())
        return false;
    std::printf("\n\nSem terminal: nada foi aberto.");
    return true;
}

// The job that entry 4's line names: the entry's number, else the pid that its job's status
// shows (one that runs or is suspended); no job for any other line. A number wins.
JobEntry job_named(std::string_view line, std::span<const JobEntry> jobs)
{
    const pid_t number = positive_number(line);
    if (number == 0)
        return {};
    for (const JobEntry &entry : jobs) {
        if (number == entry.key - '0')
            return entry;
    }
    for (const JobEntry &entry : jobs) {
        if (entry.job->running && entry.job->pid == number)
            return entry;
    }
    return {};
}

}  // namespace

bool run_browser_job(Job &job)
{
    std::printf("\n\nDigite a URL desejada: ");
    std::string url;
    if (!read_string(url, text_max_length)) {
        // ^D at the prompt cancels the entry; it must not open the browser with no URL.
        forget_end_of_input();
        return false;
    }
    if (url.starts_with('-')) {
        // The browser would take it for one of its options (-P, --screenshot=FILE).
        std::fprintf(stderr, "URL inválida: %s\n", url.c_str());
        return true;
    }
    std::printf("\n\nAbrindo navegador...");
    // Written now, so that the text is ours alone to write and stands before the browser's output.
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid < 0) {
        failed_job(job);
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
    start_job(job, pid);
    return true;
}

bool run_editor_job(Job &job)
{
    if (terminal_missing())
        return true;
    update_job(job);  // it may have ended since the menu was drawn: then a new one starts
    if (job.running) {  // suspended, or continued from outside into the background
        std::printf("\n\nRetomando editor...");
        run_in_foreground(job, existing_job({SIGCONT}));
        return true;
    }
    std::printf("\n\nDigite o nome do arquivo: ");
    std::string name;
    if (!read_string(name, text_max_length)) {
        forget_end_of_input();
        return false;
    }
    std::printf("\n\nAbrindo editor...");
    std::vector<std::string> command = editor_command();
    for (std::string &argument : editor_arguments(name))
        command.push_back(std::move(argument));
    run_in_foreground(job, new_job(std::move(command), "editor"));
    return true;
}

void run_terminal_job(Job &job)
{
    if (terminal_missing())
        return;
    update_job(job);
    if (job.running) {
        std::printf("\n\nRetomando terminal...");
        run_in_foreground(job, existing_job({SIGCONT}));
        return;
    }
    std::printf("\n\nAbrindo terminal...");
    run_in_foreground(job, new_job(shell_command(), "terminal"));
}

bool finaliza_processo(std::span<const JobEntry> jobs)
{
    std::printf("\n\nDigite o número da tarefa a finalizar: ");
    // Read as a URL is, one byte beyond: a line longer than a URL can be names nothing,
    // whatever it begins with.
    std::string line;
    if (!read_string(line, text_max_length + 1)) {
        forget_end_of_input();
        return false;
    }
    // The menu was drawn before the line was typed: a job may have ended or stopped since.
    // Ended, it has nothing left to end; stopped, SIGTERM alone would wait with it.
    for (const JobEntry &each : jobs)
        update_job(*each.job);
    const JobEntry entry = line.size() > text_max_length ? JobEntry{} : job_named(line, jobs);
    if (!entry.job) {
        std::printf("\n\nTarefa inválida!");
        return true;
    }
    Job &job = *entry.job;
    if (!job.running) {
        std::printf("\n\nNada a finalizar em %s.", entry.label);
        return true;
    }
    std::printf("\n\nFinalizando %s, pid=%d...", entry.label, job.pid);
    // Continued in the background, a job could fight the menu for the terminal (a shell
    // that ignores SIGTTOU takes the foreground back), so it acts on SIGTERM in the
    // foreground; one that ignores SIGTERM is then simply back in front of the user.
    if (job.state == JobState::suspended && have_terminal()) {
        run_in_foreground(job, existing_job({SIGTERM, SIGCONT}));
        return true;
    }
    signal_job(job, SIGTERM);
    if (job.state == JobState::suspended)
        signal_job(job, SIGCONT);
    return true;
}
