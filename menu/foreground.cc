#include "foreground.h"

#include "input.h"
#include "job.h"
#include "terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace {

std::vector<std::string> split_on_blanks(std::string_view text)
{
    std::vector<std::string> words;
    std::size_t at = text.find_first_not_of(" \t");
    while (at != std::string_view::npos) {
        std::size_t end = text.find_first_of(" \t", at);
        words.emplace_back(text.substr(at, end - at));
        at = text.find_first_not_of(" \t", end);
    }
    return words;
}

// The folders that execvp searches for a name without '/'.
std::string search_path()
{
    if (const char *path = std::getenv("PATH"))
        return path;
    std::string fallback(confstr(_CS_PATH, nullptr, 0), '\0');
    confstr(_CS_PATH, fallback.data(), fallback.size());
    fallback.pop_back();  // the terminator that confstr counted
    return fallback;
}

bool on_path(const std::string &name)
{
    std::string path = search_path();
    for (std::size_t at = 0; at <= path.size();) {
        std::size_t end = std::min(path.find(':', at), path.size());
        std::string file = end == at ? "." : path.substr(at, end - at);  // empty: here
        file.append("/").append(name);
        if (access(file.c_str(), X_OK) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

// Between fork and exec, in the child: the job's own process group and the terminal, then
// the mask that a program expects, empty. The dispositions are those the menu was given (it
// ignores nothing itself), as a shell's jobs get theirs. The menu is single-threaded: stdio
// is safe here, and _exit keeps the parent's buffers unwritten.
[[noreturn]] void become_job(std::vector<char *> &argv, const char *what)
{
    lead_foreground_group();
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execvp(argv[0], argv.data());
    std::fprintf(stderr, "Erro ao iniciar o %s: %s\n", what, std::strerror(errno));
    _exit(127);
}

// The menu's text ("Abrindo editor...") ends its line before the job has the terminal: the
// job's first bytes (a shell that draws its prompt from the line's start, an error) must not
// be glued to it or write over it. Written now, ours alone to write: a child must not write
// out a copy of it too.
void end_line_before_job()
{
    std::putchar('\n');
    std::fflush(stdout);
}

// Waits for the foreground job until it ends or stops, then takes the terminal back.
void wait_in_foreground(Job &job, const termios &before)
{
    wait_for_job(job);
    take_terminal_back(before, job.suspended ? &job.modes : nullptr);
}

void start_in_foreground(Job &job, std::vector<std::string> words, const char *what)
{
    std::vector<char *> argv;
    argv.reserve(words.size() + 1);
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    end_line_before_job();
    pid_t pid = fork();
    if (pid < 0) {
        failed_job(job);
        return;
    }
    if (pid == 0)
        become_job(argv, what);
    setpgid(pid, pid);  // from this side as well: the child may not have run yet
    start_group_job(job, pid);
    termios before{};
    hand_terminal_to(pid, nullptr, before);
    wait_in_foreground(job, before);
}

// A job continues in the foreground, as a shell's fg continues one: a suspended one with the
// modes it had when it stopped; one that runs in the background (continued from outside)
// with the terminal as it is, which it may have set itself since. `signal_job` sends it
// SIGCONT, or more.
void continue_in_foreground(Job &job, void (*signal_job)(Job &))
{
    end_line_before_job();
    termios before{};
    hand_terminal_to(job.group, job.suspended ? &job.modes : nullptr, before);
    signal_job(job);
    resume_job(job);
    wait_in_foreground(job, before);
}

void send_continue(Job &job)
{
    kill(-job.group, SIGCONT);
}

void send_end(Job &job)
{
    ask_job_to_end(job);
}

// Without a terminal there is nothing to hand over: a program that reads it would only read
// the menu's own input.
bool terminal_missing()
{
    if (have_terminal())
        return false;
    std::printf("\n\nSem terminal: nada foi aberto.");
    return true;
}

}  // namespace

std::vector<std::string> editor_command()
{
    for (const char *variable : {"VISUAL", "EDITOR"}) {
        const char *value = std::getenv(variable);
        std::vector<std::string> words = split_on_blanks(value ? value : "");
        if (!words.empty())
            return words;
    }
    for (const char *name : {"editor", "nano", "vi"}) {
        if (on_path(name))
            return {name};
    }
    return {"vi"};
}

std::vector<std::string> editor_arguments(const std::string &name)
{
    if (name.empty())
        return {};
    return {name[0] == '-' || name[0] == '+' ? "./" + name : name};
}

std::vector<std::string> shell_command()
{
    const char *shell = std::getenv("SHELL");
    return {shell && *shell ? shell : "/bin/sh"};
}

bool run_editor_job()
{
    if (terminal_missing())
        return true;
    if (text_editor_job.running) {  // suspended, or continued from outside
        std::printf("\n\nRetomando editor...");
        continue_in_foreground(text_editor_job, send_continue);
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
    start_in_foreground(text_editor_job, std::move(command), "editor");
    return true;
}

void run_terminal_job()
{
    if (terminal_missing())
        return;
    if (terminal_job.running) {
        std::printf("\n\nRetomando terminal...");
        continue_in_foreground(terminal_job, send_continue);
        return;
    }
    std::printf("\n\nAbrindo terminal...");
    start_in_foreground(terminal_job, shell_command(), "terminal");
}

void finalize_job(Job &job)
{
    // Continued in the background, a job could fight the menu for the terminal (a shell
    // that ignores SIGTTOU takes the foreground back), so it acts on SIGTERM in the
    // foreground; one that ignores SIGTERM is then simply back in front of the user.
    if (job.suspended && have_terminal())
        continue_in_foreground(job, send_end);
    else
        ask_job_to_end(job);
}
