// main: the applications menu. Draws the job table, reads a choice, carries it out.
#include "entries.h"
#include "input.h"
#include "job.h"
#include "terminal.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace {

// What choosing an entry does after its label is shown.
enum class Action : char { browser, editor, terminal, finalize, quit };

struct MenuEntry {
    char key;
    Action action;
    const char *label;
    const char *tabs;  // between the label and the status, so the statuses line up
    Job *job;          // nullptr: the entry has no job and shows no status
};

constexpr char quit_key = '5';

// The table's storage: each entry reaches its job through the table alone.
Job browser_job;
Job text_editor_job;
Job terminal_job;
Job process_mgmt_job;

const MenuEntry menu_entries[] = {
    {'1', Action::browser, "Web Browser", "\t\t", &browser_job},
    {'2', Action::editor, "Text Editor", "\t\t", &text_editor_job},
    {'3', Action::terminal, "Terminal", "\t\t", &terminal_job},
    {'4', Action::finalize, "Finalizar processo", "\t", &process_mgmt_job},
    {quit_key, Action::quit, "Quit", "", nullptr},
};

const MenuEntry *find_entry(char key)
{
    for (const MenuEntry &entry : menu_entries) {
        if (entry.key == key)
            return &entry;
    }
    return nullptr;
}

void clear_screen()
{
    // clear writes to the terminal itself: what we printed before must reach it first.
    std::fflush(stdout);
    [[maybe_unused]] int ignored = std::system("clear");
}

// Reads one line and returns its first character, or the newline of an empty line.
// At end of input nothing more can be chosen, so it answers as the quit choice.
char read_something()
{
    std::string first;
    if (!read_line(first, 1))
        return quit_key;
    return first.empty() ? '\n' : first[0];
}

void inicializa_jobs()
{
    for (const MenuEntry &entry : menu_entries) {
        if (entry.job)
            *entry.job = initialize_job();
    }
}

void verifica_atualizacao_de_jobs()
{
    for (const MenuEntry &entry : menu_entries) {
        if (entry.job)
            update_job(*entry.job);
    }
    reap_released_children();
}

// Whether a process that shares the terminal runs beside the menu: a job's child that is not
// in a group of its own (the browser's), one that a later start of an entry released, or an
// editor or shell continued from outside (kill -CONT, as a shell's bg), which runs in the
// background and may use the terminal too.
bool terminal_shared()
{
    for (const MenuEntry &entry : menu_entries) {
        if (entry.job && entry.job->state == JobState::running)
            return true;
    }
    return reap_released_children() > 0;
}

char exibe_menu_e_aceita_opcao()
{
    verifica_atualizacao_de_jobs();
    if (!terminal_shared())
        restore_terminal();
    clear_screen();
    std::printf("<<<< Applications Menu >>>>\tPID:%d\tPPID:%d\n", getpid(), getppid());
    for (const MenuEntry &entry : menu_entries) {
        if (entry.job)
            std::printf("\t%c) %s%s(%s)\n", entry.key, entry.label, entry.tabs, entry.job->status.c_str());
        else
            std::printf("\t%c) %s\n", entry.key, entry.label);
    }
    std::printf("Opção: ");
    return read_something();
}

// The jobs that entry 4 may end: every entry's but its own (Quit has none).
std::vector<JobEntry> jobs_to_end()
{
    std::vector<JobEntry> jobs;
    for (const MenuEntry &entry : menu_entries) {
        if (entry.job && entry.action != Action::finalize)
            jobs.push_back({entry.key, entry.label, entry.job});
    }
    return jobs;
}

// Carries out the entry's own work; false when the entry was cancelled at its prompt.
bool run_entry(const MenuEntry &entry)
{
    switch (entry.action) {
    case Action::browser:
        return run_browser_job(*entry.job);
    case Action::editor:
        return run_editor_job(*entry.job);
    case Action::terminal:
        run_terminal_job(*entry.job);
        return true;
    case Action::finalize:
        return finaliza_processo(jobs_to_end());
    case Action::quit:
        break;
    }
    return true;
}

bool quits(char choice)
{
    const MenuEntry *entry = find_entry(choice);
    return entry && entry->action == Action::quit;
}

void executa_acao(char choice)
{
    if (choice == '\n')
        return;  // an empty line only draws the menu again
    const MenuEntry *entry = find_entry(choice);
    clear_screen();
    std::printf("Tarefa escolhida: %s", entry ? entry->label : "inválida!");
    if (entry && !run_entry(*entry))
        return;  // the entry was cancelled: the menu is drawn again, with no pause
    std::fflush(stdout);
    std::printf("\nPressione qualquer tecla para prosseguir.");
    read_something();
}

}  // namespace

int main()
{
    // A caller may hand us SIGCHLD ignored (it survives exec); the kernel would then reap the
    // browser child itself and the menu would never see it end.
    std::signal(SIGCHLD, SIG_DFL);
    take_control_of_terminal();
    inicializa_jobs();
    for (char choice = exibe_menu_e_aceita_opcao(); !quits(choice); choice = exibe_menu_e_aceita_opcao())
        executa_acao(choice);
    continue_shared_group();
    for (const MenuEntry &entry : menu_entries) {
        if (entry.job)
            hang_up_if_suspended(*entry.job);
    }
    clear_screen();
    std::puts("Adeus!\n");
    return 0;
}
