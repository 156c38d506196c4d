// What the menu's tests share: the screens and prompts, the stand-in browser's record, and a
// fixture that starts the menu on a real terminal with the stand-ins on PATH. Header only:
// it uses the paths that CMake gives each test program.
#pragma once

#include "faults.h"
#include "files.h"
#include "proc.h"
#include "pseudo_terminal.h"
#include "run.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <dirent.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

inline const std::string menu_prompt = "Opção: ";
inline const std::string pause_prompt = "\nPressione qualquer tecla para prosseguir.";

inline std::string menu_screen(const std::string &browser_status, const std::string &editor_status = "parado",
                               const std::string &terminal_status = "parado")
{
    return "\t1) Web Browser\t\t(" + browser_status + ")\n"
           "\t2) Text Editor\t\t(" + editor_status + ")\n"
           "\t3) Terminal\t\t(" + terminal_status + ")\n"
           "\t4) Finalizar processo\t(parado)\n"
           "\t5) Quit\n" + menu_prompt;
}

// The arguments of each browser run, in the order of the runs.
inline std::vector<std::vector<std::string>> browser_runs(const std::string &log)
{
    std::vector<std::vector<std::string>> runs;
    if (!file_exists(log))
        return runs;  // no browser has started yet
    std::string content = read_file(log);
    std::size_t at = 0;
    while (at < content.size()) {
        std::size_t end = content.find('\n', at);
        std::string line = content.substr(at, end - at);
        at = end + 1;
        if (line.rfind("pid=", 0) == 0)
            runs.emplace_back();
        else if (line.rfind("arg=", 0) == 0)
            runs.back().push_back(line.substr(4));
    }
    return runs;
}

inline pid_t browser_pid(const std::string &log)
{
    std::string content = read_file(log);
    std::size_t at = content.rfind("pid=");
    return at == std::string::npos ? -1 : std::stoi(content.substr(at + 4));
}

// Looks every 10 ms, for at most 10 s, until `holds()` does; whether it came to hold. What the
// menu's processes do in the meantime is theirs to time: the tests only wait for it.
template <typename Condition>
bool eventually(Condition holds)
{
    for (int i = 0; i < 1000; ++i) {
        if (holds())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return holds();
}

inline bool wait_for_runs(const std::string &log, std::size_t count)
{
    return eventually([&] { return browser_runs(log).size() >= count; });
}

// Children of `parent` that have ended but were not reaped.
inline int zombie_children(pid_t parent)
{
    int zombies = 0;
    DIR *proc = opendir("/proc");
    if (!proc) {
        ADD_FAILURE() << "opendir /proc: " << std::strerror(errno);
        return -1;
    }
    while (dirent *entry = readdir(proc)) {
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0])))
            continue;
        char state = 0;
        pid_t ppid = 0;
        if (read_process_stat(std::atoi(entry->d_name), state, ppid) && state == 'Z' && ppid == parent)
            ++zombies;
    }
    closedir(proc);
    return zombies;
}

// Waits, a bounded time, until process `pid` has gone or is a zombie; false if it still runs.
inline bool wait_until_gone(pid_t pid)
{
    return eventually([pid] {
        char state = process_state(pid);
        return state == 0 || state == 'Z';
    });
}

inline bool ignores(pid_t pid, int signal)
{
    return (ignored_signals_of(pid) >> (signal - 1) & 1) != 0;
}

class MenuTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string bin = dir / "bin";
    std::string log = dir / "browser.log";
    std::string release = dir / "release";
    RunOptions options;

    void SetUp() override
    {
        ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
        ASSERT_EQ(symlink(FAKE_FIREFOX_PATH, (bin + "/firefox").c_str()), 0);
        // The user's own editor and shell must not run here, whatever the test's caller has.
        options.env = {{"PATH", bin + ":/usr/bin:/bin"}, {"TERM", "xterm"}, {"FAKE_FIREFOX_LOG", log},
                       {"VISUAL", "/bin/false"}, {"EDITOR", ""}, {"SHELL", "/bin/false"}};
    }

    void TearDown() override
    {
        write_file(release, "");  // lets any stand-in browser still waiting end
    }

    void start(Pty &pty)
    {
        ASSERT_TRUE(start_pty(pty, {MAIN_PATH}, options));
        ASSERT_TRUE(expect(pty, menu_prompt));
    }

    // Starts the menu with one failing fork, after `forks_before` that succeed, and the
    // stand-in browser held until release. False when the fault library was not preloaded.
    bool start_with_a_failing_fork(Pty &pty, int forks_before)
    {
        FaultPlan faults = preload_faults(
            options, FAULT_INJECT_PATH, dir.path,
            {{"FAULT_CALL", "fork"}, {"FAULT_AFTER", std::to_string(forks_before)}, {"FAULT_TIMES", "1"}});
        options.env["FAKE_FIREFOX_WAIT_FOR"] = release;  // so that it is still running when drawn
        start(pty);
        return faults_reached(faults, MAIN_PATH);
    }

    // Chooses Quit: the menu says goodbye and ends with status 0.
    static void quit(Pty &pty, const std::string &line = "5\n")
    {
        send(pty, line);
        EXPECT_TRUE(expect(pty, "Adeus!\n\n")) << pty.output.substr(pty.mark);
        EXPECT_EQ(wait_exit(pty), 0);
    }

    // Chooses entry 1 and gives the URL line; leaves the menu at the pause prompt.
    void open_url(Pty &pty, const std::string &url_line)
    {
        send(pty, "1\n");
        ASSERT_TRUE(expect(pty, "Tarefa escolhida: Web Browser\n\nDigite a URL desejada: "));
        send(pty, url_line + "\n");
        ASSERT_TRUE(expect(pty, "\n\nAbrindo navegador..."));
        ASSERT_TRUE(expect(pty, pause_prompt));
    }

    // Opens `url`, then draws the menu again; the browser entry's status then, "" when the
    // menu did not show it.
    std::string open_and_redraw(Pty &pty, const std::string &url)
    {
        open_url(pty, url);
        send(pty, "\n");
        if (!expect(pty, "\t1) Web Browser\t\t("))
            return "";
        std::string status = pty.output.substr(pty.mark, pty.output.find(')', pty.mark) - pty.mark);
        return expect(pty, menu_prompt) ? status : "";
    }

    // Starts the menu with the stand-in browser held until release, opens `url` and draws the
    // menu again: the browser entry's status then, "executando, pid=N" when all went well.
    std::string start_with_a_browser_running(Pty &pty, const std::string &url)
    {
        options.env["FAKE_FIREFOX_WAIT_FOR"] = release;
        start(pty);
        std::string status = open_and_redraw(pty, url);
        EXPECT_TRUE(status.starts_with("executando, pid=")) << status;
        EXPECT_TRUE(wait_for_runs(log, 1));
        return status;
    }

    // Redraws the menu with empty lines until an entry shows `status`.
    static bool redraw_until(Pty &pty, const std::string &status)
    {
        for (int i = 0; i < 100; ++i) {
            send(pty, "\n");
            if (expect(pty, "(" + status + ")", std::chrono::milliseconds(100)))
                return expect(pty, menu_prompt);
        }
        return false;
    }

    // The pid in a status "executando, pid=N" or "suspenso, pid=N", or 0.
    static pid_t pid_in(const std::string &status)
    {
        std::size_t at = status.find("pid=");
        return at == std::string::npos ? 0 : std::atoi(status.c_str() + at + 4);
    }
};
