// main: the applications menu. Draws the job table, reads a choice, carries it out.
#include "browser.h"
#include "job.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr char quit_choice = '5';

struct MenuEntry {
    char key;
    const char *label;
    const char *tabs;  // between the label and the status, so the statuses line up
    Job *job;
};

const MenuEntry menu_entries[] = {
    {'1', "Web Browser", "\t\t", &browser_job},
    {'2', "Text Editor", "\t\t", &text_editor_job},
    {'3', "Terminal", "\t\t", &terminal_job},
    {'4', "Finalizar processo", "\t", &process_mgmt_job},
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
    std::fflush(stdout);
    int first = std::getchar();
    if (first == EOF)
        return quit_choice;
    for (int c = first; c != '\n' && c != EOF;)
        c = std::getchar();
    return static_cast<char>(first);
}

void inicializa_jobs()
{
    browser_job = initialize_job();
    text_editor_job = initialize_job();
    terminal_job = initialize_job();
    process_mgmt_job = initialize_job();
}

void verifica_atualizacao_de_jobs()
{
    update_job(browser_job);
    update_job(text_editor_job);
    update_job(terminal_job);
    update_job(process_mgmt_job);
    reap_released_children();
}

char exibe_menu_e_aceita_opcao()
{
    verifica_atualizacao_de_jobs();
    clear_screen();
    std::printf("<<<< Applications Menu >>>>\tPID:%d\tPPID:%d\n", getpid(), getppid());
    for (const MenuEntry &entry : menu_entries)
        std::printf("\t%c) %s%s(%s)\n", entry.key, entry.label, entry.tabs, entry.job->status.c_str());
    std::puts("\t5) Quit");
    std::printf("Opção: ");
    return read_something();
}

void executa_acao(char choice)
{
    if (choice == '\n')
        return;
    clear_screen();
    const MenuEntry *entry = find_entry(choice);
    std::printf("Tarefa escolhida: %s", entry ? entry->label : "inválida!");
    if (choice == '1')
        run_browser_job();
    std::fflush(stdout);
    std::printf("\nPressione qualquer tecla para prosseguir.");
    read_something();
}

}  // namespace

int main()
{
    inicializa_jobs();
    for (char choice = exibe_menu_e_aceita_opcao(); choice != quit_choice;
         choice = exibe_menu_e_aceita_opcao())
        executa_acao(choice);
    clear_screen();
    std::puts("Adeus!\n");
    return 0;
}
