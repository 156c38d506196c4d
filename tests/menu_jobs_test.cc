// The menu as a job-control shell: started from an interactive bash (in the background,
// stopped at its prompt), running the user's editor and shell as foreground jobs, ending
// jobs. The editor and the shell are a stand-in (tests/fake_job.cc) that records its
// arguments, its process group, the terminal's foreground group and modes.
#include "menu_fixture.h"
#include "child.h"
#include "files.h"
#include "proc.h"
#include "pseudo_terminal.h"
#include "run.h"
#include "text.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string name_prompt = "\n\nDigite o nome do arquivo: ";
const std::string number_prompt = "\n\nDigite o número da tarefa a finalizar: ";

using Record = std::map<std::string, std::string>;

class JobsTest : public MenuTest {
protected:
    std::string job_log = dir / "job.log";

    void SetUp() override
    {
        MenuTest::SetUp();
        // Named on PATH: VISUAL is split on blanks, and the clone's path may hold some.
        ASSERT_EQ(symlink(FAKE_JOB_PATH, (bin + "/fake_job").c_str()), 0);
        // Typed at bash as `main`, for the same reason.
        ASSERT_EQ(symlink(MAIN_PATH, (bin + "/main").c_str()), 0);
        options.env["VISUAL"] = "fake_job";
        options.env["SHELL"] = FAKE_JOB_PATH;
        options.env["FAKE_JOB_LOG"] = job_log;
    }

    // The stand-in's records, each a map of its key=value words.
    std::vector<Record> records() const
    {
        std::vector<Record> all;
        if (!file_exists(job_log))
            return all;
        std::istringstream lines(read_file(job_log));
        for (std::string line; std::getline(lines, line);) {
            if (!line.starts_with("name="))
                continue;
            Record record;
            std::istringstream words(line);
            for (std::string word; words >> word;) {
                std::size_t equals = word.find('=');
                record[word.substr(0, equals)] = word.substr(equals + 1);
            }
            all.push_back(record);
        }
        return all;
    }

    // Asks the stand-in in the foreground for a record and returns it.
    Record record_now(Pty &pty)
    {
        std::size_t before = records().size();
        send(pty, "record\r");
        eventually([&] { return records().size() > before; });
        std::vector<Record> all = records();
        if (all.size() == before) {
            ADD_FAILURE() << "no record: " << pty.output.substr(pty.mark);
            return {};
        }
        return all.back();
    }

    // Chooses entry 2 and gives the file name line; leaves the stand-in at its prompt.
    void open_editor(Pty &pty, const std::string &name_line)
    {
        send(pty, "2\r");
        ASSERT_TRUE(expect(pty, "Tarefa escolhida: Text Editor" + name_prompt));
        send(pty, name_line + "\r");
        ASSERT_TRUE(expect(pty, "\n\nAbrindo editor..."));
        ASSERT_TRUE(expect(pty, "fake 1> "));
    }

    // Sends `key` (^Z, say) to the job in the foreground; once the menu is back at its pause,
    // answers it.
    static void suspend(Pty &pty, const std::string &key = "\x1a")
    {
        send(pty, key);
        ASSERT_TRUE(expect(pty, pause_prompt));
        send(pty, "\r");
    }

    // Chooses entry 4 and gives the number line.
    static void finalize(Pty &pty, const std::string &number_line)
    {
        send(pty, "4\r");
        ASSERT_TRUE(expect(pty, "Tarefa escolhida: Finalizar processo" + number_prompt));
        send(pty, number_line + "\r");
    }

    // Quits the menu started from bash, then bash.
    static void quit_both(Pty &pty)
    {
        send(pty, "5\r");
        EXPECT_TRUE(expect(pty, "Adeus!\n\n"));
        EXPECT_TRUE(expect(pty, "bash$ "));
        send(pty, "exit\r");
        EXPECT_EQ(wait_exit(pty), 0);
    }

    // An interactive bash as the user's shell on the terminal, at its prompt.
    void start_bash(Pty &pty)
    {
        RunOptions shell = options;
        shell.env["PS1"] = "bash$ ";
        shell.env["HISTFILE"] = "/dev/null";
        shell.env["INPUTRC"] = "/dev/null";
        ASSERT_TRUE(start_pty(pty, {"/bin/bash", "--norc", "--noprofile", "-i"}, shell));
        ASSERT_TRUE(expect(pty, "bash$ "));
    }

    // The menu started by that bash, after `setup` (a command line, or none), at its first
    // prompt; `menu` is its pid.
    void start_menu_from_bash(Pty &pty, pid_t &menu, const std::string &setup = "")
    {
        start_bash(pty);
        if (!setup.empty()) {
            send(pty, setup + "\r");
            ASSERT_TRUE(expect(pty, "bash$ "));
        }
        send(pty, "main\r");
        ASSERT_TRUE(expect(pty, "<<<< Applications Menu >>>>\tPID:"));
        menu = std::stoi(pty.output.substr(pty.mark));
        ASSERT_TRUE(expect(pty, menu_prompt));
    }
};

// The terminal answers in line mode: what is typed is echoed, and Enter (CR) ends the line.
void expect_line_mode(Pty &pty)
{
    send(pty, "x\r");
    EXPECT_TRUE(expect(pty, "x\n")) << "echoed, and CR read as the line's end: " << pty.output.substr(pty.mark);
    EXPECT_TRUE(expect(pty, "Tarefa escolhida: inválida!" + pause_prompt));
    send(pty, "\r");
    EXPECT_TRUE(expect(pty, menu_prompt));
}

// Waits until group `group` owns the terminal in line mode again, as the user's shell leaves
// it once it has brought a job forward: keys typed before that meet the shell's line editor.
bool wait_for_foreground(const Pty &pty, pid_t group)
{
    return eventually([&] {
        termios modes{};
        return tcgetpgrp(pty.master) == group && tcgetattr(pty.master, &modes) == 0 && (modes.c_lflag & ECHO) != 0;
    });
}

bool wait_for_state(pid_t pid, char state)
{
    return eventually([=] { return process_state(pid) == state; });
}

// Started with `&`, the menu waits, stopped, without touching the terminal, until `fg`;
// then it notes the modes of a terminal in line mode, not those of bash's line editor.
TEST_F(JobsTest, StartedInTheBackgroundWaitsForFg)
{
    Pty pty;
    start_bash(pty);
    send(pty, "main &\r");
    ASSERT_TRUE(expect(pty, "[1] "));
    ASSERT_TRUE(expect(pty, "\n"));
    std::smatch job;
    std::string line = pty.output.substr(0, pty.mark);
    ASSERT_TRUE(std::regex_search(line, job, std::regex(R"(\[1\] (\d+)\n$)"))) << line;
    pid_t menu = std::stoi(job[1]);
    ASSERT_TRUE(wait_for_state(menu, 'T')) << "the menu stops in the background";
    EXPECT_EQ(pty.output.find(menu_prompt), std::string::npos) << "nothing drawn before fg";
    send(pty, "fg\r");
    ASSERT_TRUE(expect(pty, menu_screen("parado")));
    ASSERT_TRUE(wait_for_foreground(pty, menu));
    expect_line_mode(pty);
    quit_both(pty);
}

TEST_F(JobsTest, StoppedAtItsPromptComesBackInLineMode)
{
    Pty pty;
    start_bash(pty);
    send(pty, "main\r");
    ASSERT_TRUE(expect(pty, "<<<< Applications Menu >>>>\tPID:"));
    pid_t menu = std::stoi(pty.output.substr(pty.mark));
    ASSERT_TRUE(expect(pty, menu_screen("parado")));
    send(pty, "\x1a");
    ASSERT_TRUE(expect(pty, "Stopped"));
    ASSERT_TRUE(expect(pty, "bash$ "));
    send(pty, "fg\r");
    ASSERT_TRUE(expect(pty, "fg\n"));
    ASSERT_TRUE(wait_for_foreground(pty, menu));
    expect_line_mode(pty);
    quit_both(pty);
}

// The editor runs in a process group of its own that owns the terminal, in the modes the
// menu had, with an empty signal mask and ^C at its default; the file name is its last
// argument, guarded when it begins with '-' or '+', which vi and its kin read as an option
// or a command.
TEST_F(JobsTest, EditorRunsInTheForegroundOnTheFileNamed)
{
    struct Case {
        std::string line;
        std::string args;
    };
    const Case cases[] = {
        {"notes.txt", "[-u][NONE][notes.txt]"},
        {"", "[-u][NONE]"},
        {"-rf", "[-u][NONE][./-rf]"},
        {"a-b", "[-u][NONE][a-b]"},
        {"+x", "[-u][NONE][./+x]"},
        {"-x", "[-u][NONE][./-x]"},
        {"x", "[-u][NONE][x]"},
        {"+!touch", "[-u][NONE][./+!touch]"},
        {"a+b", "[-u][NONE][a+b]"},
    };
    options.env["VISUAL"] = " fake_job  -u\tNONE ";
    Pty pty;
    start(pty);
    for (const Case &c : cases) {
        SCOPED_TRACE("name \"" + c.line + "\"");
        open_editor(pty, c.line);
        Record record = record_now(pty);
        EXPECT_EQ(record["args"], c.args);
        EXPECT_EQ(record["pgid"], record["pid"]);
        EXPECT_EQ(record["fg"], record["pgid"]);
        EXPECT_NE(record["pgid"], std::to_string(pty.pid));
        EXPECT_EQ(record["echo"] + record["icanon"], "11");
        EXPECT_EQ(record["mask"], "0");
        EXPECT_EQ(record["sigint"], "default");
        send(pty, "exit 0\r");
        ASSERT_TRUE(expect(pty, pause_prompt));
        send(pty, "\r");
        ASSERT_TRUE(expect(pty, menu_screen("parado", "concluído")));
    }
    quit(pty);
}

// The menu ignores SIGTTOU and SIGTTIN while a job has the terminal, for itself alone: the
// job gets them, and SIGTSTP, as the menu's caller gave them, and the menu has them back so
// once the job has ended.
TEST_F(JobsTest, JobGetsTheStopSignalsAsTheMenuGotThem)
{
    const std::vector<int> stop_signals = {SIGTTOU, SIGTTIN, SIGTSTP};
    for (bool caller_ignored : {false, true}) {
        SCOPED_TRACE(caller_ignored ? "ignored by the caller" : "at their default");
        options.ignored_signals = caller_ignored ? stop_signals : std::vector<int>{};
        Pty pty;
        start(pty);
        open_editor(pty, "f");
        pid_t editor = std::stoi(record_now(pty)["pid"]);
        for (int signal : stop_signals)
            EXPECT_EQ(ignores(editor, signal), caller_ignored) << "the job, signal " << signal;
        send(pty, "exit 0\r");
        ASSERT_TRUE(expect(pty, pause_prompt));
        for (int signal : stop_signals)
            EXPECT_EQ(ignores(pty.pid, signal), caller_ignored) << "the menu, signal " << signal;
        quit(pty, "\r5\r");
    }
}

// $VISUAL, else $EDITOR (empty or blank counts as unset), else editor, nano, vi on PATH.
TEST_F(JobsTest, EditorIsVisualThenEditorThenTheFirstOnPath)
{
    struct Case {
        const char *name;
        std::string visual;
        std::string editor;
        std::vector<std::string> on_path;
        std::string runs;  // the name of the program that runs, with its arguments
    };
    const Case cases[] = {
        {"VISUAL", "visual-ed -x", "editor-ed", {"editor"}, "visual-ed [-x][f]"},
        {"EDITOR when VISUAL is empty", "", "editor-ed -y", {"editor"}, "editor-ed [-y][f]"},
        {"PATH when both are blank", " ", "\t", {"nano", "vi"}, "nano [f]"},
        {"editor first on PATH", "", "", {"vi", "nano", "editor"}, "editor [f]"},
        {"vi when alone", "", "", {"vi"}, "vi [f]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string folder = dir / ("path-" + std::to_string(&c - cases));
        std::filesystem::create_directory(folder);
        std::vector<std::string> stand_ins = c.on_path;
        stand_ins.insert(stand_ins.end(), {"visual-ed", "editor-ed"});
        for (const std::string &name : stand_ins)
            std::filesystem::create_symlink(FAKE_JOB_PATH, std::filesystem::path(folder) / name);
        std::filesystem::create_symlink("/bin/true", folder + "/clear");  // a clear that does nothing
        options.env["PATH"] = folder;
        options.env["VISUAL"] = c.visual;
        options.env["EDITOR"] = c.editor;
        Pty pty;
        start(pty);
        open_editor(pty, "f");
        Record record = record_now(pty);
        EXPECT_EQ(record["name"] + " " + record["args"], c.runs);
        send(pty, "exit 0\r");
        ASSERT_TRUE(expect(pty, pause_prompt));
        quit(pty, "\r5\r");
    }
}

TEST_F(JobsTest, ProgramThatCannotStartIsAborted)
{
    options.env["VISUAL"] = dir / "no-editor";
    options.env["SHELL"] = dir / "no-shell";
    Pty pty;
    start(pty);
    send(pty, "2\r");
    ASSERT_TRUE(expect(pty, name_prompt));
    send(pty, "f\r");
    ASSERT_TRUE(expect(pty, "\n\nAbrindo editor...\nErro ao iniciar o editor: No such file or directory\n" + pause_prompt));
    send(pty, "\r");
    ASSERT_TRUE(expect(pty, menu_screen("parado", "abortado")));
    send(pty, "3\r");
    ASSERT_TRUE(expect(pty, "\n\nAbrindo terminal...\nErro ao iniciar o terminal: No such file or directory\n" + pause_prompt));
    send(pty, "\r");
    ASSERT_TRUE(expect(pty, menu_screen("parado", "abortado", "abortado")));
    quit(pty);
}

// ^Z (or the job stopping itself) suspends the job; the menu has the terminal back in its own
// modes; choosing the entry again continues the job in front, in the modes it had.
TEST_F(JobsTest, SuspendedEditorContinuesWithItsOwnModes)
{
    for (const std::string key : {"\x1a", "stop\r"}) {
        SCOPED_TRACE(key == "\x1a" ? "^Z" : "stops itself");
        std::filesystem::remove(job_log);
        Pty pty;
        start(pty);
        open_editor(pty, "notes");
        Record first = record_now(pty);
        send(pty, "raw\r");
        ASSERT_TRUE(expect(pty, "fake 3> "));
        suspend(pty, key);
        ASSERT_TRUE(expect(pty, menu_screen("parado", "suspenso, pid=" + first["pid"])));
        expect_line_mode(pty);
        send(pty, "2\r");
        ASSERT_TRUE(expect(pty, "Tarefa escolhida: Text Editor\n\nRetomando editor..."));
        Record again = record_now(pty);
        EXPECT_EQ(again["pid"], first["pid"]);
        EXPECT_EQ(again["fg"], first["pgid"]);
        EXPECT_EQ(again["echo"] + again["icanon"], "00") << "the modes it had when it stopped";
        send(pty, "exit 0\r");
        ASSERT_TRUE(expect(pty, pause_prompt));
        send(pty, "\r");
        ASSERT_TRUE(expect(pty, menu_screen("parado", "concluído")));
        expect_line_mode(pty);
        quit(pty);
    }
}

// The terminal's foreground group and whether its leader runs `program` (/proc/PID/comm).
bool foreground_runs(const Pty &pty, const std::string &program)
{
    pid_t group = tcgetpgrp(pty.master);
    return group > 0 && file_exists("/proc/" + std::to_string(group) + "/comm") &&
           read_file("/proc/" + std::to_string(group) + "/comm") == program + "\n";
}

// Whether process `pid` is blocked in a wait for a child (/proc/PID/syscall): the menu that
// has done all it does for a new job before it waits for it.
bool waits_for_a_child(pid_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/syscall";
    return file_exists(path) && read_file(path).starts_with(std::to_string(SYS_wait4) + " ");
}

bool same_modes(const termios &a, const termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag;
}

// Whichever of the menu and its new job runs first after fork (the menu's side held back by
// a preloaded shim before each call about another process group, or not at all), the job
// leads its own group and takes the terminal itself: an editor that turns echo off at once
// does not lend the menu its modes, and what a shell runs at once is never stopped by a late
// hand-over. At the pause, the modes the menu had before the fork are in force.
TEST_F(JobsTest, NewJobOwnsTheTerminalWhoeverRunsFirstAfterFork)
{
    struct Case {
        const char *name;
        char entry;
        bool held_back;
    };
    const Case cases[] = {
        {"editor, menu held back", '2', true},
        {"editor", '2', false},
        {"shell running cat, menu held back", '3', true},
        {"shell running cat", '3', false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string preload;
        FaultPlan plan;
        if (c.held_back) {
            RunOptions faults;
            plan = preload_faults(faults, FAULT_INJECT_PATH, dir.path, {{"FAULT_DELAY_OTHER_GROUP", "300"}});
            options.env.insert(faults.env.begin(), faults.env.end());
            preload = "LD_PRELOAD='" + faults.preload.at(0) + "' ";
            // Typed at bash, the preload misses what the harness adds for one: GCC's shared
            // ASan insists on being first, and the fault library only wraps libc calls.
            options.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
        }
        // An editor that turns echo off as it starts; a shell that runs cat at once, in a
        // group of its own that it gives the terminal.
        options.env.erase(c.entry == '2' ? "FAKE_JOB_RUN_FIRST" : "FAKE_JOB_RAW");
        options.env[c.entry == '2' ? "FAKE_JOB_RAW" : "FAKE_JOB_RUN_FIRST"] = c.entry == '2' ? "1" : "cat";
        Pty pty;
        start_bash(pty);
        send(pty, preload + "main\r");
        ASSERT_TRUE(expect(pty, "<<<< Applications Menu >>>>\tPID:"));
        pid_t menu = std::stoi(pty.output.substr(pty.mark));
        ASSERT_TRUE(expect(pty, menu_prompt));
        ASSERT_TRUE(wait_for_foreground(pty, menu));
        if (c.held_back && !faults_reached(plan, MAIN_PATH))
            GTEST_SKIP() << "the shim was not preloaded into the menu";
        termios before{};
        ASSERT_EQ(tcgetattr(pty.master, &before), 0);
        if (c.entry == '2') {
            open_editor(pty, "notes");
            ASSERT_TRUE(eventually([&] { return waits_for_a_child(menu); }));
            Record editor = record_now(pty);
            EXPECT_EQ(editor["pgid"], editor["pid"]);
            EXPECT_EQ(editor["fg"], editor["pgid"]);
            EXPECT_NE(editor["pgid"], std::to_string(menu));
            EXPECT_EQ(editor["echo"], "0");
            send(pty, "exit 0\r");
        } else {
            send(pty, "3\r");
            ASSERT_TRUE(expect(pty, "\n\nAbrindo terminal..."));
            ASSERT_TRUE(eventually([&] { return foreground_runs(pty, "cat"); })) << pty.output;
            ASSERT_TRUE(eventually([&] { return waits_for_a_child(menu); }));
            send(pty, "hello\r");
            EXPECT_TRUE(expect(pty, "hello\nhello\n")) << "cat reads the terminal: " << pty.output.substr(pty.mark);
            send(pty, "\x04");
            ASSERT_TRUE(expect(pty, "fake 1> "));
            Record shell = record_now(pty);
            EXPECT_EQ(shell["pgid"], shell["pid"]);
            EXPECT_EQ(shell["fg"], shell["pgid"]) << "the shell has the terminal back from cat";
            EXPECT_NE(shell["pgid"], std::to_string(menu));
            send(pty, "exit 0\r");
        }
        ASSERT_TRUE(expect(pty, pause_prompt));
        termios at_pause{};
        ASSERT_EQ(tcgetattr(pty.master, &at_pause), 0);
        EXPECT_TRUE(same_modes(at_pause, before)) << "echo: " << ((at_pause.c_lflag & ECHO) != 0);
        EXPECT_EQ(pty.output.find("Stopped"), std::string::npos) << pty.output;
        send(pty, "\r");
        ASSERT_TRUE(expect(pty, menu_prompt));
        quit_both(pty);
    }
}

// ^C and ^\ reach the job, not the menu; a job's status says how it ended.
TEST_F(JobsTest, JobEndsConcludedOrAborted)
{
    struct Case {
        const char *name;
        std::string input;
        const char *status;
    };
    const Case cases[] = {
        {"exit 0", "exit 0\r", "concluído"},
        {"exit 3", "exit 3\r", "abortado"},
        {"^C", "\x03", "abortado"},
        {"^\\", "\x1c", "abortado"},
        {"end of input", "\x04", "concluído"},
    };
    Pty pty;
    start(pty);
    std::string terminal = "parado";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open_editor(pty, "f");
        send(pty, c.input);
        ASSERT_TRUE(expect(pty, pause_prompt));
        send(pty, "\r");
        ASSERT_TRUE(expect(pty, menu_screen("parado", c.status, terminal)));
        terminal = c.status;
        send(pty, "3\r");
        ASSERT_TRUE(expect(pty, "Tarefa escolhida: Terminal\n\nAbrindo terminal...\nfake 1> "));
        send(pty, c.input);
        ASSERT_TRUE(expect(pty, pause_prompt));
        send(pty, "\r");
        ASSERT_TRUE(expect(pty, menu_screen("parado", c.status, c.status)));
    }
    expect_line_mode(pty);
    quit(pty);
}

TEST_F(JobsTest, TerminalRunsTheUsersShellOrBinSh)
{
    Pty pty;
    start(pty);
    send(pty, "3\r");
    ASSERT_TRUE(expect(pty, "Tarefa escolhida: Terminal\n\nAbrindo terminal...\nfake 1> "));
    Record record = record_now(pty);
    EXPECT_EQ(record["name"] + " " + record["args"], "fake_job ");
    EXPECT_EQ(record["fg"], record["pid"]);
    suspend(pty);
    ASSERT_TRUE(expect(pty, menu_screen("parado", "parado", "suspenso, pid=" + record["pid"])));
    send(pty, "3\r");
    ASSERT_TRUE(expect(pty, "Tarefa escolhida: Terminal\n\nRetomando terminal..."));
    EXPECT_EQ(record_now(pty)["fg"], record["pid"]);
    send(pty, "exit 0\r");
    ASSERT_TRUE(expect(pty, pause_prompt));
    quit(pty, "\r5\r");

    for (const char *shell : {"", "/bin/sh"}) {
        SCOPED_TRACE(std::string("SHELL=") + shell);
        options.env["SHELL"] = shell;
        Pty sh;
        start(sh);
        send(sh, "3\r");
        ASSERT_TRUE(expect(sh, "Abrindo terminal..."));
        send(sh, "echo in-sh-$((6*7)) $0\r");
        ASSERT_TRUE(expect(sh, "in-sh-42 /bin/sh\n"));
        send(sh, "exit\r");
        ASSERT_TRUE(expect(sh, pause_prompt));
        send(sh, "\r");
        ASSERT_TRUE(expect(sh, menu_screen("parado", "parado", "concluído")));
        quit(sh);
    }
}

// Entry 4 ends a job of each kind: the browser with the menu's child, a suspended editor
// with every process of its group.
TEST_F(JobsTest, FinalizeEndsEachKindOfJob)
{
    Pty pty;
    std::string browser = start_with_a_browser_running(pty, "http://example.com/");
    pid_t firefox = browser_pid(log);
    finalize(pty, "1");
    ASSERT_TRUE(expect(pty, "\n\nFinalizando Web Browser, pid=" + std::to_string(pid_in(browser)) + "..." + pause_prompt));
    EXPECT_TRUE(redraw_until(pty, "abortado"));
    EXPECT_TRUE(wait_until_gone(firefox)) << "the browser itself was ended";

    open_editor(pty, "f");
    send(pty, "spawn\r");
    ASSERT_TRUE(expect(pty, "fake 2> "));
    Record editor = record_now(pty);
    std::string content = read_file(job_log);
    pid_t spawned = std::stoi(content.substr(content.find("child=") + 6));
    suspend(pty);
    finalize(pty, "2");
    ASSERT_TRUE(expect(pty, "\n\nFinalizando Text Editor, pid=" + editor["pid"] + "...\n" + pause_prompt));
    send(pty, "\r");
    ASSERT_TRUE(expect(pty, menu_screen("abortado", "abortado")));
    EXPECT_TRUE(wait_until_gone(spawned)) << "the job's other process was ended too";

    send(pty, "3\r");
    ASSERT_TRUE(expect(pty, "fake 1> "));
    suspend(pty);
    finalize(pty, "3");
    ASSERT_TRUE(expect(pty, "\n\nFinalizando Terminal, pid="));
    ASSERT_TRUE(expect(pty, pause_prompt));
    send(pty, "\r");
    ASSERT_TRUE(expect(pty, menu_screen("abortado", "abortado", "abortado")));
    expect_line_mode(pty);
    quit(pty);
}

// Whatever the menu's caller did with SIGTERM, blocked or ignored, the menu's child and the
// browser start with nothing blocked, and entry 4 ends the browser's job.
TEST_F(JobsTest, FinalizeEndsTheBrowserWhateverTheCallerDidWithTerminate)
{
    struct Case {
        const char *name;
        std::vector<int> blocked;
        std::vector<int> ignored;
    };
    const Case cases[] = {
        {"SIGTERM blocked", {SIGTERM}, {}},
        {"SIGTERM ignored", {}, {SIGTERM}},
        {"SIGTERM, SIGTTOU and SIGINT blocked", {SIGTERM, SIGTTOU, SIGINT}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(log);
        options.blocked_signals = c.blocked;
        options.ignored_signals = c.ignored;
        Pty pty;
        std::string browser = start_with_a_browser_running(pty, "http://example.com/");
        pid_t child = pid_in(browser);
        pid_t firefox = browser_pid(log);
        EXPECT_TRUE(eventually([&] { return blocked_signals_of(child) == 0; }))
            << "the menu's child blocks " << std::hex << blocked_signals_of(child);
        EXPECT_EQ(blocked_signals_of(firefox), 0u) << "the browser";
        EXPECT_FALSE(ignores(firefox, SIGTERM));
        finalize(pty, "1");
        ASSERT_TRUE(expect(pty, "\n\nFinalizando Web Browser, pid=" + std::to_string(child) + "..." + pause_prompt));
        EXPECT_TRUE(redraw_until(pty, "abortado"));
        EXPECT_TRUE(wait_until_gone(firefox)) << "the browser itself was ended";
        quit(pty);
    }
}

TEST_F(JobsTest, FinalizeWithNothingToEndOrAnInvalidNumber)
{
    struct Case {
        std::string line;
        std::string shown;
    };
    const Case cases[] = {
        {"1", "\n\nNada a finalizar em Web Browser."},
        {"2", "\n\nNada a finalizar em Text Editor."},
        {"3x", "\n\nTarefa inválida!"},
        {"4", "\n\nTarefa inválida!"},
        {"5", "\n\nTarefa inválida!"},
        {"", "\n\nTarefa inválida!"},
        {" 1", "\n\nNada a finalizar em Web Browser."},
        {"x", "\n\nTarefa inválida!"},
        {" 2\t", "\n\nNada a finalizar em Text Editor."},
        {"1" + std::string(298, ' '), "\n\nNada a finalizar em Web Browser."},  // 299 bytes
        {"1" + std::string(299, ' '), "\n\nTarefa inválida!"},  // longer than a URL can be
        {"99999999999999999999", "\n\nTarefa inválida!"},
        {"-1", "\n\nTarefa inválida!"},
    };
    Pty pty;
    start(pty);
    for (const Case &c : cases) {
        SCOPED_TRACE("number \"" + c.line + "\"");
        finalize(pty, c.line);
        ASSERT_TRUE(expect(pty, c.shown + pause_prompt));
        send(pty, "\r");
        ASSERT_TRUE(expect(pty, menu_screen("parado")));
    }
    // ^D before the number cancels the entry: no pause, the menu again.
    send(pty, "4\r");
    ASSERT_TRUE(expect(pty, number_prompt));
    send(pty, "\x04");
    ASSERT_TRUE(expect(pty, menu_screen("parado")));
    // And likewise before the file name.
    send(pty, "2\r");
    ASSERT_TRUE(expect(pty, name_prompt));
    send(pty, "\x04");
    ASSERT_TRUE(expect(pty, menu_screen("parado")));
    quit(pty);
    EXPECT_EQ(count_of(pty.output, pause_prompt), std::size(cases));
    EXPECT_EQ(count_of(pty.output, "Abrindo editor..."), 0u);
}

// The three statuses of the menu drawn next, parsed from the screen.
struct Drawn {
    std::string browser, editor, terminal;
};

Drawn read_statuses(Pty &pty)
{
    Drawn drawn;
    for (auto [label, status] : {std::pair{"\t1) Web Browser\t\t(", &drawn.browser},
                                 std::pair{"\t2) Text Editor\t\t(", &drawn.editor},
                                 std::pair{"\t3) Terminal\t\t(", &drawn.terminal}}) {
        if (!expect(pty, label))
            return {};
        *status = pty.output.substr(pty.mark, pty.output.find(')', pty.mark) - pty.mark);
    }
    EXPECT_TRUE(expect(pty, menu_prompt));
    return drawn;
}

// `text` with each "{X}" of `pids` replaced by its pid.
std::string with_pids(std::string text, const std::map<std::string, std::string> &pids)
{
    for (const auto &[name, pid] : pids) {
        for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name))
            text.replace(at, name.size(), pid);
    }
    return text;
}

// Entry 4's line names a job by its number or by the pid its status shows, with blanks around
// it; a suspended job goes on in front to act on SIGTERM, the browser's child ends by it.
TEST_F(JobsTest, FinalizeNamesAJobByNumberOrByItsPid)
{
    enum Ends { none, browser, editor };
    struct Case {
        std::string line;  // {B}: the browser job's pid, {E}: the editor's
        std::string shown;
        Ends ends;
    };
    const std::string invalid = "\n\nTarefa inválida!";
    const Case cases[] = {
        {"1", "\n\nFinalizando Web Browser, pid={B}...", browser},
        {" 2 ", "\n\nFinalizando Text Editor, pid={E}...\n", editor},
        {"\t3", "\n\nNada a finalizar em Terminal.", none},
        {"{B}", "\n\nFinalizando Web Browser, pid={B}...", browser},
        {" {E} ", "\n\nFinalizando Text Editor, pid={E}...\n", editor},
        {"\t{B} \t", "\n\nFinalizando Web Browser, pid={B}...", browser},
        {"12", invalid, none},
        {"1x", invalid, none},
        {"", invalid, none},
        {"+{B}", invalid, none},
        {"0{B}", invalid, none},
        {"{B}x", invalid, none},
        {"{B} {E}", invalid, none},
        {"4", invalid, none},
        {"5", invalid, none},
    };
    options.env["FAKE_FIREFOX_WAIT_FOR"] = release;
    Pty pty;
    start(pty);
    Drawn drawn{"parado", "parado", "parado"};
    for (const Case &c : cases) {
        if (!drawn.browser.starts_with("executando, pid=")) {
            open_url(pty, "http://example.com/");
            send(pty, "\r");
            drawn = read_statuses(pty);
        }
        if (!drawn.editor.starts_with("suspenso, pid=")) {
            open_editor(pty, "f");
            suspend(pty);
            drawn = read_statuses(pty);
        }
        ASSERT_TRUE(drawn.browser.starts_with("executando, pid=") && drawn.editor.starts_with("suspenso, pid="))
            << drawn.browser << " / " << drawn.editor;
        const std::string b = std::to_string(pid_in(drawn.browser));
        const std::string e = std::to_string(pid_in(drawn.editor));
        const std::map<std::string, std::string> pids = {{"{B}", b}, {"{E}", e}};
        SCOPED_TRACE("line \"" + c.line + "\": \"" + with_pids(c.line, pids) + "\"");
        finalize(pty, with_pids(c.line, pids));
        ASSERT_TRUE(expect(pty, with_pids(c.shown, pids) + pause_prompt));
        send(pty, "\r");
        drawn = read_statuses(pty);
        EXPECT_EQ(drawn.editor, c.ends == editor ? "abortado" : "suspenso, pid=" + e);
        EXPECT_EQ(drawn.terminal, "parado");
        if (c.ends == browser) {
            EXPECT_TRUE(wait_until_gone(std::stoi(b)));
            send(pty, "\r");
            drawn = read_statuses(pty);
            EXPECT_EQ(drawn.browser, "abortado");
        } else {
            EXPECT_EQ(drawn.browser, "executando, pid=" + b);
        }
    }
    write_file(release, "");
    quit(pty);
}

// A suspended job continued from outside (kill -CONT, as `bg` would) runs in the background:
// the menu shows it running and leaves the terminal as the job may have set it. Choosing its
// entry brings that same job to the foreground, as `fg` would; entry 4 ends it as a running
// job; quitting leaves it running.
TEST_F(JobsTest, JobContinuedFromOutsideIsBroughtForward)
{
    enum Then { chosen_again, ended_by_number, ended_by_pid, left_at_quit };
    struct Case {
        const char *name;
        std::string entry;
        Then then;
    };
    const Case cases[] = {
        {"the editor chosen again", "2", chosen_again},
        {"the terminal chosen again", "3", chosen_again},
        {"the editor ended by its number", "2", ended_by_number},
        {"the terminal ended by its pid", "3", ended_by_pid},
        {"the editor left running at quit", "2", left_at_quit},
    };
    options.env["FAKE_JOB_RELEASE"] = release;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(job_log);
        std::filesystem::remove(release);
        const bool is_editor = c.entry == "2";
        const std::string label = is_editor ? "Text Editor" : "Terminal";
        Pty pty;
        start(pty);
        if (is_editor) {
            open_editor(pty, "f");
        } else {
            send(pty, "3\r");
            ASSERT_TRUE(expect(pty, "fake 1> "));
        }
        Record first = record_now(pty);
        pid_t job = std::stoi(first["pid"]);
        send(pty, "work\r");
        // Stopped while it reads its line, it would read the rest in the background and stop again.
        ASSERT_TRUE(eventually([&] { return read_file(job_log).ends_with("working\n"); }));
        suspend(pty);
        Drawn drawn = read_statuses(pty);
        ASSERT_EQ(is_editor ? drawn.editor : drawn.terminal, "suspenso, pid=" + first["pid"]);
        ASSERT_EQ(kill(-job, SIGCONT), 0);
        ASSERT_TRUE(redraw_until(pty, "executando, pid=" + first["pid"]));
        // The job, working in the background, may use the terminal: echo off, say.
        termios modes{};
        ASSERT_EQ(tcgetattr(pty.master, &modes), 0);
        modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ASSERT_EQ(tcsetattr(pty.master, TCSANOW, &modes), 0);
        send(pty, "\r");
        ASSERT_TRUE(expect(pty, menu_prompt));
        EXPECT_EQ(tcgetattr(pty.master, &modes), 0);
        EXPECT_EQ(modes.c_lflag & ECHO, 0u) << "the menu's drawing leaves the terminal as the job set it";
        switch (c.then) {
        case chosen_again: {
            send(pty, c.entry + "\r");
            ASSERT_TRUE(expect(pty, "Tarefa escolhida: " + label + "\n\nRetomando " +
                                        (is_editor ? "editor" : "terminal") + "...\n"));
            write_file(release, "");
            ASSERT_TRUE(expect(pty, "fake 3> "));
            Record again = record_now(pty);
            EXPECT_EQ(again["pid"], first["pid"]) << "the same job, not a second one";
            EXPECT_EQ(again["fg"], first["pgid"]) << "in the foreground";
            EXPECT_EQ(again["echo"], "0") << "the terminal as the job had it";
            send(pty, "exit 0\r");
            ASSERT_TRUE(expect(pty, pause_prompt));
            send(pty, "\r");
            drawn = read_statuses(pty);
            EXPECT_EQ(is_editor ? drawn.editor : drawn.terminal, "concluído");
            EXPECT_EQ(count_of(read_file(job_log), "started pid="), 1u);
            EXPECT_EQ(count_of(pty.output, name_prompt), is_editor ? 1u : 0u);
            quit(pty);
            break;
        }
        case ended_by_number:
        case ended_by_pid:
            finalize(pty, c.then == ended_by_number ? c.entry : first["pid"]);
            ASSERT_TRUE(expect(pty, std::string("\n\nFinalizando ").append(label).append(", pid=").append(first["pid"])
                                        .append("...").append(pause_prompt)));
            EXPECT_TRUE(redraw_until(pty, "abortado"));
            EXPECT_TRUE(wait_until_gone(job));
            finalize(pty, first["pid"]);
            EXPECT_TRUE(expect(pty, "\n\nTarefa inválida!" + pause_prompt)) << "no status shows that pid any more";
            quit(pty, "\r5\r");
            break;
        case left_at_quit: {
            quit(pty);
            char state = process_state(job);
            EXPECT_TRUE(state == 'S' || state == 'R') << "the job still works, state " << state;
            kill_group(job);
            break;
        }
        }
    }
}

// Entries 2, 3 and 4 answer for what the job did after the menu was drawn: one that has ended
// since is not brought forward and has nothing left to end, one stopped since is continued in
// front with its SIGTERM.
TEST_F(JobsTest, EntriesSeeWhatTheJobDidSinceTheMenuWasDrawn)
{
    enum Since { killed, stopped };
    struct Case {
        const char *name;
        std::string entry;  // "2" or "3": the job's entry, chosen again; else entry 4's line
        Since since;
        std::string shown;  // {E}: the job's pid
        std::string status;  // the job's status afterwards
    };
    const Case cases[] = {
        {"killed since, entry 4 by number", "4:2", killed, "\n\nNada a finalizar em Text Editor.", "abortado"},
        {"killed since, entry 4 by pid", "4:{E}", killed, "\n\nTarefa inválida!", "abortado"},
        {"stopped since, entry 4 by number", "4:2", stopped, "\n\nFinalizando Text Editor, pid={E}...\n", "abortado"},
        {"stopped since, entry 4 by pid", "4:{E}", stopped, "\n\nFinalizando Text Editor, pid={E}...\n", "abortado"},
        {"killed since, the editor chosen again", "2", killed, name_prompt, "abortado"},
        {"killed since, the terminal chosen again", "3", killed, "\n\nAbrindo terminal...\n", "concluído"},
    };
    options.env["FAKE_JOB_RELEASE"] = release;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(job_log);
        std::filesystem::remove(release);
        const bool terminal = c.entry == "3";
        Pty pty;
        start(pty);
        if (terminal) {
            send(pty, "3\r");
            ASSERT_TRUE(expect(pty, "fake 1> "));
        } else {
            open_editor(pty, "f");
        }
        Record first = record_now(pty);
        const pid_t job = std::stoi(first["pid"]);
        const std::map<std::string, std::string> pids = {{"{E}", first["pid"]}};
        send(pty, "work\r");
        ASSERT_TRUE(eventually([&] { return read_file(job_log).ends_with("working\n"); }));
        suspend(pty);
        Drawn drawn = read_statuses(pty);
        ASSERT_EQ(terminal ? drawn.terminal : drawn.editor, "suspenso, pid=" + first["pid"]);
        if (c.since == stopped) {
            ASSERT_EQ(kill(-job, SIGCONT), 0);
            ASSERT_TRUE(redraw_until(pty, "executando, pid=" + first["pid"]));
            ASSERT_EQ(kill(-job, SIGSTOP), 0);
            ASSERT_TRUE(wait_for_state(job, 'T'));
        } else {
            ASSERT_EQ(kill(-job, SIGKILL), 0);
            ASSERT_TRUE(wait_for_state(job, 'Z'));
        }
        if (c.entry.starts_with("4:")) {
            finalize(pty, with_pids(c.entry.substr(2), pids));
            ASSERT_TRUE(expect(pty, with_pids(c.shown, pids) + pause_prompt));
        } else {
            send(pty, c.entry + "\r");
            ASSERT_TRUE(expect(pty, c.shown)) << "a new job, not the one that ended";
            if (terminal) {
                ASSERT_TRUE(expect(pty, "fake 1> "));
                send(pty, "exit 0\r");
            } else {
                send(pty, "\x04");  // ^D at the name's prompt: the entry is cancelled
            }
        }
        send(pty, "\r");
        drawn = read_statuses(pty);
        EXPECT_EQ(terminal ? drawn.terminal : drawn.editor, c.status);
        EXPECT_TRUE(wait_until_gone(job));
        EXPECT_EQ(count_of(read_file(job_log), "started pid="), terminal ? 2u : 1u);
        quit(pty);
    }
}

// Each text that hands the terminal to a job stands on a line of its own: a shell that
// draws its prompt again from the line's start when it is continued must not erase it.
// "Abrindo navegador..." is followed by the pause, which begins with its own newline.
TEST_F(JobsTest, TextsBeforeAJobEndTheirLine)
{
    struct Step {
        std::string keys;
        std::string shown;  // {E}, {T}: the editor's and the terminal's pids
    };
    const Step steps[] = {
        {"2\rf\r", "\n\nAbrindo editor...\nfake 1> "},
        {"\x1a", pause_prompt},
        {"\r3\r", "\n\nAbrindo terminal...\nfake 1> "},
        {"\x1a", pause_prompt},
        {"\r2\r", "\n\nRetomando editor...\n\rfake 2> "},
        {"\x1a", pause_prompt},
        {"\r3\r", "\n\nRetomando terminal...\n\rfake 2> "},
        {"\x1a", pause_prompt},
        {"\r4\r2\r", "\n\nFinalizando Text Editor, pid={E}...\n\rfake 2> "},
        {"exit 0\r", pause_prompt},
        {"\r4\r3\r", "\n\nFinalizando Terminal, pid={T}...\n\rfake 2> "},
        {"exit 0\r", pause_prompt},
        {"\r1\rhttp://example.com/\r", "\n\nAbrindo navegador..." + pause_prompt},
    };
    options.env["FAKE_JOB_REDRAW"] = "1";
    options.env["FAKE_JOB_IGNORE_TERM"] = "1";  // so that entry 4 continues it in front
    Pty pty;
    start(pty);
    std::map<std::string, std::string> pids;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.shown);
        send(pty, step.keys);
        ASSERT_TRUE(expect(pty, with_pids(step.shown, pids))) << pty.output.substr(pty.mark);
        for (auto [text, name] : {std::pair{"Abrindo editor", "{E}"}, std::pair{"Abrindo terminal", "{T}"}}) {
            if (step.shown.find(text) == std::string::npos)
                continue;
            pids[name] = record_now(pty)["pid"];
            // At its prompt: stopped before it, the job would draw the prompt only once.
            ASSERT_TRUE(expect(pty, "fake 2> "));
        }
    }
    quit(pty, "\r5\r");
}

// A job that ignores SIGTERM is not killed: a suspended one is continued in the foreground,
// where the user finds it again and leaves it as usual; a browser that goes on keeps its job
// running, and the job ends, killed, only once the browser has gone.
TEST_F(JobsTest, JobThatIgnoresTerminateGoesOn)
{
    options.env["FAKE_JOB_IGNORE_TERM"] = "1";
    options.env["FAKE_FIREFOX_WAIT_FOR"] = release;
    options.env["FAKE_FIREFOX_KEEP_ON_TERM"] = "1";
    Pty pty;
    start(pty);
    open_editor(pty, "f");
    Record editor = record_now(pty);
    suspend(pty);
    finalize(pty, "2");
    ASSERT_TRUE(expect(pty, "\n\nFinalizando Text Editor, pid=" + editor["pid"] + "..."));
    Record again = record_now(pty);
    EXPECT_EQ(again["pid"], editor["pid"]);
    EXPECT_EQ(again["fg"], editor["pgid"]) << "back in the foreground";
    send(pty, "exit 0\r");
    ASSERT_TRUE(expect(pty, pause_prompt));
    send(pty, "\r");
    ASSERT_TRUE(expect(pty, menu_screen("parado", "concluído")));

    std::string browser = open_and_redraw(pty, "http://example.com/");
    ASSERT_TRUE(wait_for_runs(log, 1));
    finalize(pty, "1");
    ASSERT_TRUE(expect(pty, "Finalizando Web Browser, pid="));
    eventually([&] { return count_of(read_file(log), "term\n") > 0; });
    ASSERT_EQ(count_of(read_file(log), "term\n"), 1u) << "the browser got SIGTERM";
    EXPECT_EQ(process_state(pid_in(browser)), 'S') << "the menu's child waits for the browser";
    send(pty, "\r");
    ASSERT_TRUE(expect(pty, menu_screen(browser, "concluído")));
    write_file(release, "");
    EXPECT_TRUE(redraw_until(pty, "abortado"));
    quit(pty);
}

// Quitting leaves a running browser running, and hangs up a suspended job, which could
// never be continued again. bash adopts what the menu leaves behind: the editor's group is
// then not orphaned when the menu ends, so the kernel's own hang-up of an orphaned stopped
// group cannot stand in for the menu's.
TEST_F(JobsTest, QuitHangsUpSuspendedJobs)
{
    options.env["FAKE_FIREFOX_WAIT_FOR"] = release;
    options.subreaper = true;
    Pty pty;
    start_bash(pty);
    send(pty, "main\r");
    ASSERT_TRUE(expect(pty, menu_prompt));
    open_url(pty, "http://example.com/");
    ASSERT_TRUE(wait_for_runs(log, 1));
    send(pty, "\r");
    open_editor(pty, "f");
    Record editor = record_now(pty);
    suspend(pty);
    send(pty, "5\r");
    ASSERT_TRUE(expect(pty, "Adeus!\n\n"));
    pid_t editor_pid = std::stoi(editor["pid"]);
    EXPECT_TRUE(wait_until_gone(editor_pid)) << "the suspended editor was hung up";
    if (process_state(editor_pid) == 'T')
        kill_group(editor_pid);  // outside the terminal's session group: nothing else would end it
    char state = process_state(browser_pid(log));
    EXPECT_TRUE(state != 0 && state != 'Z') << "the browser keeps running, state " << state;
}

// With tostop set, a browser that touches the terminal while the editor has it is stopped
// with the menu's child alone, as a shell's background job would be: the menu goes on
// waiting for the editor, which keeps the terminal, the user's shell sees nothing stop, and
// the browser goes on once the menu has the terminal back, and after the menu has gone.
TEST_F(JobsTest, BrowserTouchingTheTerminalUnderTheEditorStopsOnlyItself)
{
    const std::string go = dir / "go";
    options.env["FAKE_FIREFOX_WAIT_FOR"] = release;
    options.env["FAKE_FIREFOX_ACT_WHEN"] = go;
    for (const char *how : {"stderr", "modes", "read"}) {
        SCOPED_TRACE(how);
        for (const std::string &file : {log, go, release, job_log})
            std::filesystem::remove(file);
        options.env["FAKE_FIREFOX_ACT"] = how;
        Pty pty;
        pid_t menu = 0;
        start_menu_from_bash(pty, menu, "stty tostop");
        std::string running = open_and_redraw(pty, "http://example.com/");
        ASSERT_TRUE(wait_for_runs(log, 1));
        pid_t browser = browser_pid(log);
        open_editor(pty, "f");
        write_file(go, "");
        EXPECT_TRUE(wait_for_state(browser, 'T')) << "the terminal stops the browser";
        Record editor = record_now(pty);
        EXPECT_EQ(editor["tostop"], "1");
        EXPECT_EQ(editor["fg"], editor["pgid"]) << "the editor keeps the terminal";
        EXPECT_NE(process_state(menu), 'T') << "the menu is not stopped";
        EXPECT_EQ(count_of(pty.output, "Stopped"), 0u) << pty.output;
        send(pty, "exit 0\r");
        ASSERT_TRUE(expect(pty, pause_prompt));
        EXPECT_TRUE(eventually([&] { return count_of(read_file(log), "acted\n") == 1; })) << "the browser goes on";
        send(pty, "\r");
        ASSERT_TRUE(expect(pty, menu_screen(running, "concluído")));
        send(pty, "5\r");
        EXPECT_TRUE(expect(pty, "Adeus!\n\n"));
        EXPECT_TRUE(expect(pty, "bash$ "));
        char state = process_state(browser);
        EXPECT_TRUE(state == 'S' || state == 'R') << "the browser runs on after the menu, state " << state;
        write_file(release, "");
        EXPECT_TRUE(wait_until_gone(browser));
        send(pty, "exit\r");
        EXPECT_EQ(wait_exit(pty), 0);
    }
}

// A browser stopped from outside (SIGSTOP) goes on with what the terminal stopped: after
// each foreground job, and when the menu quits, whose end would otherwise leave its stopped
// group orphaned, to be hung up by the kernel.
TEST_F(JobsTest, BrowserStoppedFromOutsideGoesOnAfterAJobAndAtQuit)
{
    options.env["FAKE_FIREFOX_WAIT_FOR"] = release;
    Pty pty;
    pid_t menu = 0;
    start_menu_from_bash(pty, menu);
    open_and_redraw(pty, "http://example.com/");
    ASSERT_TRUE(wait_for_runs(log, 1));
    pid_t browser = browser_pid(log);
    kill(browser, SIGSTOP);
    ASSERT_TRUE(wait_for_state(browser, 'T'));
    open_editor(pty, "f");
    send(pty, "exit 0\r");
    ASSERT_TRUE(expect(pty, pause_prompt));
    EXPECT_TRUE(eventually([&] { return process_state(browser) != 'T'; })) << "continued after the take-back";
    send(pty, "\r");
    ASSERT_TRUE(expect(pty, menu_prompt));
    kill(browser, SIGSTOP);
    ASSERT_TRUE(wait_for_state(browser, 'T'));
    send(pty, "5\r");
    EXPECT_TRUE(expect(pty, "Adeus!\n\n"));
    EXPECT_TRUE(expect(pty, "bash$ "));
    EXPECT_TRUE(wait_until_gone(menu));
    EXPECT_TRUE(eventually([&] { return process_state(browser) == 'S'; }))
        << "continued before the menu ended, state " << process_state(browser);
    write_file(release, "");
    EXPECT_TRUE(wait_until_gone(browser));
    send(pty, "exit\r");
    EXPECT_EQ(wait_exit(pty), 0);
}

// From a script there is no terminal to hand over: entries 2 and 3 open nothing, entry 4 still
// reads its number; each reads only its own lines.
TEST_F(JobsTest, ScriptsChoosingTwoThreeAndFour)
{
    struct Case {
        std::string input;
        std::vector<std::string> shown;
        std::size_t pauses;
    };
    const std::string none = "\n\nSem terminal: nada foi aberto." + pause_prompt;
    const Case cases[] = {
        {"2\n\n3\n\n", {"Tarefa escolhida: Text Editor" + none, "Tarefa escolhida: Terminal" + none}, 2},
        {"4\n1\n\n4\nx\n\n", {number_prompt + "\n\nNada a finalizar em Web Browser." + pause_prompt,
                             number_prompt + "\n\nTarefa inválida!" + pause_prompt}, 2},
        {"4\n", {number_prompt}, 0},  // the end of input cancels the entry
        {"4\n\t2 \r 1\n\n", {number_prompt + "\n\nNada a finalizar em Text Editor." + pause_prompt}, 1},
        {"2\nnotes\n", {"Tarefa escolhida: Text Editor" + none}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        options.input = c.input;
        RunResult result = run({MAIN_PATH}, options);
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(result.out.ends_with("Adeus!\n\n"));
        EXPECT_EQ(count_of(result.out, pause_prompt), c.pauses);
        for (const std::string &text : c.shown)
            EXPECT_EQ(count_of(result.out, text), 1u) << text << "\nin:\n" << result.out;
        EXPECT_EQ(count_of(result.out, "Digite o nome do arquivo"), 0u);
        EXPECT_FALSE(file_exists(job_log)) << "nothing was started";
    }
}

}  // namespace
