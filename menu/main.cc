// main: the applications menu. Draws the job table, reads a choice, carries it out.
#include "browser.h"
#include "input.h"
#include "job.h"
#include "terminal.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// What choosing an entry does after its label is shown.
enum class Action : char { none, browser, quit };

struct MenuEntry {
    char key;
    Action action;
    const char *label;
    const char *tabs;  // between the label and the status, so the statuses line up
    Job *job;          // nullptr: the entry has no job and shows no status
};

constexpr char quit_key = '5';

const MenuEntry menu_entries[] = {
    {'1', Action::browser, "Web Browser", "\t\t", &browser_job},
    {'2', Action::none, "Text Editor", "\t\t", &text_editor_job},
    {'3', Action::none, "Terminal", "\t\t", &terminal_job},
    {'4', Action::none, "Finalizar processo", "\t", &process_mgmt_job},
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

char exibe_menu_e_aceita_opcao()
{
    verifica_atualizacao_de_jobs();
    if (!browser_job.running)
        take_back_terminal();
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
    if (entry && entry->action == Action::browser && !run_browser_job())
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
    remember_terminal();
    inicializa_jobs();
    for (char choice = exibe_menu_e_aceita_opcao(); !quits(choice); choice = exibe_menu_e_aceita_opcao())
        executa_acao(choice);
    clear_screen();
    std::puts("Adeus!\n");
    return 0;
}
