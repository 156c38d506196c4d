// The applications menu, driven as a user drives it: through a real terminal, or with
// standard input from a file; the web browser is a stand-in that records its arguments.
#include "menu_fixture.h"
#include "files.h"
#include "proc.h"
#include "pseudo_terminal.h"
#include "run.h"
#include "text.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Tests that take long: labelled slow, so that `ctest -LE slow` is a quick loop.
class HeavyMenuTest : public MenuTest {};

TEST_F(MenuTest, FirstScreenShowsHeaderJobsAndPromptBeforeAnyInput)
{
    Pty pty;
    start(pty);
    std::string header = "<<<< Applications Menu >>>>\tPID:" + std::to_string(pty.pid) +
                         "\tPPID:" + std::to_string(getpid()) + "\n";
    EXPECT_NE(pty.output.find(header + menu_screen("parado")), std::string::npos) << pty.output;
    drain(pty, 200ms);
    EXPECT_TRUE(pty.output.ends_with(menu_prompt)) << "the prompt waits for a choice";
    quit(pty);
}

TEST_F(MenuTest, EachChoiceShowsItsLabelAndWaitsForALine)
{
    struct Case {
        std::string line;
        std::string label;   // with the entry's own prompt, if it has one
        std::string answer;  // to that prompt
        std::string shown;   // between the answer and the pause
    };
    const std::string name_prompt = "\n\nDigite o nome do arquivo: ";
    const std::string number_prompt = "\n\nDigite o número da tarefa a finalizar: ";
    const Case cases[] = {
        {"2", "Text Editor" + name_prompt, "notes", "\n\nAbrindo editor...\n"},
        {"3", "Terminal", "", "\n\nAbrindo terminal...\n"},
        {"4", "Finalizar processo" + number_prompt, "9", "\n\nTarefa inválida!"},
        {"2abc", "Text Editor" + name_prompt, "", "\n\nAbrindo editor...\n"},
        {"x", "inválida!", "", ""},
        {"9", "inválida!", "", ""},
        {"0", "inválida!", "", ""},
        {" 1", "inválida!", "", ""},
        {"\t5", "inválida!", "", ""},
    };
    options.env["VISUAL"] = "/bin/true";
    options.env["SHELL"] = "/bin/true";
    Pty pty;
    start(pty);
    std::string editor = "parado";
    std::string terminal = "parado";
    for (const Case &c : cases) {
        SCOPED_TRACE("line \"" + c.line + "\"");
        send(pty, c.line + "\n");
        ASSERT_TRUE(expect(pty, "Tarefa escolhida: " + c.label));
        if (c.label.ends_with(": "))
            send(pty, c.answer + "\n");
        ASSERT_TRUE(expect(pty, c.shown + pause_prompt));
        drain(pty, 100ms);
        EXPECT_TRUE(pty.output.ends_with(pause_prompt)) << "the pause must wait for a line";
        send(pty, "any text\n");
        if (c.line[0] == '2')
            editor = "concluído";
        if (c.line[0] == '3')
            terminal = "concluído";
        ASSERT_TRUE(expect(pty, menu_screen("parado", editor, terminal)));
    }
    quit(pty);
}

TEST_F(MenuTest, EmptyLineRedrawsAtOnceWithoutLabelOrPause)
{
    Pty pty;
    start(pty);
    std::size_t before = pty.output.size();
    send(pty, "\n");
    ASSERT_TRUE(expect(pty, menu_screen("parado")));
    std::string redraw = pty.output.substr(before);
    EXPECT_EQ(redraw.find("Tarefa escolhida"), std::string::npos);
    EXPECT_EQ(redraw.find("Pressione"), std::string::npos);
    quit(pty);
}

TEST_F(MenuTest, QuitsOnALineBeginningWithFiveOrAtEndOfInput)
{
    for (std::string ending : {"5\n", "5 and more\n", "\x04"}) {
        SCOPED_TRACE(ending);
        Pty pty;
        start(pty);
        send(pty, ending);
        ASSERT_TRUE(expect(pty, "Adeus!\n\n"));
        EXPECT_EQ(wait_exit(pty), 0);
    }
}

TEST_F(MenuTest, EndOfInputAtThePauseEndsAtTheNextMenu)
{
    Pty pty;
    start(pty);
    send(pty, "x\n");
    ASSERT_TRUE(expect(pty, pause_prompt));
    send(pty, "\x04");
    ASSERT_TRUE(expect(pty, menu_screen("parado")));
    ASSERT_TRUE(expect(pty, "Adeus!\n\n"));
    EXPECT_EQ(wait_exit(pty), 0);
}

// ^D at the URL prompt cancels the entry: no browser without a URL, no pause; on a terminal
// the user goes on, from a pipe the next read ends the menu.
TEST_F(MenuTest, EndOfInputAtTheUrlPromptCancelsTheEntry)
{
    Pty pty;
    start(pty);
    send(pty, "1\n");
    ASSERT_TRUE(expect(pty, "Digite a URL desejada: "));
    send(pty, "\x04");
    ASSERT_TRUE(expect(pty, menu_screen("parado")));
    send(pty, "x\n");
    ASSERT_TRUE(expect(pty, "Tarefa escolhida: inválida!" + pause_prompt));
    quit(pty, "\n5\n");
    EXPECT_EQ(count_of(pty.output, "Abrindo navegador..."), 0u) << pty.output;
    EXPECT_EQ(count_of(pty.output, pause_prompt), 1u) << "only the invalid choice pauses";

    struct Case {
        std::string input;
        std::size_t runs;
    };
    const Case cases[] = {
        {"1\n", 0},
        {"1\nhttp://last/line", 1},  // a last line without a newline is still a URL
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        std::filesystem::remove(log);
        options.input = c.input;
        RunResult result = run({MAIN_PATH}, options);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(count_of(result.out, "Abrindo navegador..."), c.runs);
        EXPECT_TRUE(result.out.ends_with("Adeus!\n\n"));
        if (c.runs > 0) {
            ASSERT_TRUE(wait_for_runs(log, 1));
            EXPECT_EQ(browser_runs(log).back(), (std::vector<std::string>{"--new-window", "http://last/line"}));
        } else {
            EXPECT_FALSE(file_exists(log)) << "no browser started";
        }
    }
}

// A read that fails is no end of input: the user did not ask to quit.
TEST_F(MenuTest, ReadErrorsAreReportedNotTakenForTheEnd)
{
    options.stdin_path = "/";
    RunResult folder = run({MAIN_PATH}, options);
    EXPECT_EQ(folder.err, "Falha de leitura: Is a directory\n");
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.out.find("Adeus!"), std::string::npos);

    // A browser that leaves the shared terminal non-blocking: the menu still waits for a line.
    options.stdin_path.clear();
    options.env["FAKE_FIREFOX_NONBLOCK"] = "1";
    Pty pty;
    start(pty);
    open_url(pty, "http://example.com/");
    ASSERT_TRUE(wait_for_runs(log, 1));
    send(pty, "\n");
    ASSERT_TRUE(expect(pty, menu_prompt));
    drain(pty, 300ms);
    EXPECT_EQ(pty.output.find("Adeus!"), std::string::npos) << "the menu waits for the user";
    quit(pty);
}

TEST_F(MenuTest, BrowserGetsTheNewWindowOptionAndTheUrlAsOneArgument)
{
    const std::string long_url = "http://x/" + std::string(290, 'a');  // 299 bytes
    struct Case {
        const char *name;
        std::string line;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"plain", "http://example.com/a?b=c", {"--new-window", "http://example.com/a?b=c"}},
        {"empty", "", {"--new-window"}},
        {"shell characters", "a b; c 'd' \"e\" $(f) `g` | h & * \\",
         {"--new-window", "a b; c 'd' \"e\" $(f) `g` | h & * \\"}},
        {"299 bytes", long_url, {"--new-window", long_url}},
        {"350 bytes", long_url + std::string(51, 'z'), {"--new-window", long_url}},
    };
    Pty pty;
    start(pty);
    std::size_t runs = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open_url(pty, c.line);
        ASSERT_TRUE(wait_for_runs(log, ++runs));
        EXPECT_EQ(browser_runs(log).back(), c.arguments);
        drain(pty, 100ms);
        EXPECT_TRUE(pty.output.ends_with(pause_prompt))
            << "nothing of the URL line may be left to answer the pause";
        send(pty, "\n");
        ASSERT_TRUE(expect(pty, menu_prompt));
    }
    quit(pty);
}

TEST_F(MenuTest, BrowserJobRunsThenCompletes)
{
    Pty pty;
    std::string running = start_with_a_browser_running(pty, "http://example.com/");
    send(pty, "\n");
    ASSERT_TRUE(expect(pty, "(" + running + ")")) << "still running at the next drawing";
    ASSERT_TRUE(expect(pty, menu_prompt));
    write_file(release, "");
    EXPECT_TRUE(redraw_until(pty, "concluído")) << pty.output;
    EXPECT_EQ(count_of(pty.output, "Abrindo navegador..."), 1u);
    quit(pty);
}

TEST_F(MenuTest, BrowserChildKilledIsAbortedButInterruptIsIgnored)
{
    options.env["FAKE_FIREFOX_WAIT_FOR"] = release;
    Pty pty;
    start(pty);
    pid_t child = pid_in(open_and_redraw(pty, "http://example.com/"));
    ASSERT_GT(child, 0);
    ASSERT_TRUE(wait_for_runs(log, 1));
    EXPECT_TRUE(ignores(child, SIGINT) && ignores(child, SIGQUIT)) << "the child waiting for the browser";
    // An ignored signal is dropped when it is sent: the child cannot have ended by these. On a
    // loaded machine it may still be on its way to its wait: it is seen asleep there, not gone.
    kill(child, SIGINT);
    kill(child, SIGQUIT);
    EXPECT_TRUE(eventually([child] { return process_state(child) == 'S'; })) << process_state(child);
    send(pty, "\n");
    ASSERT_TRUE(expect(pty, "(executando, pid=" + std::to_string(child) + ")"));
    kill(child, SIGTERM);
    EXPECT_TRUE(redraw_until(pty, "abortado")) << pty.output;
    quit(pty);
}

// The browser gets interrupt and quit as the menu got them: with their default action, or
// ignored where the menu's caller ignored them (a menu started in the background, say).
TEST_F(MenuTest, BrowserGetsInterruptAndQuitAsTheMenuGotThem)
{
    struct Case {
        const char *name;
        std::vector<int> ignored;
    };
    const Case cases[] = {{"none ignored", {}}, {"SIGINT ignored", {SIGINT}}, {"both ignored", {SIGINT, SIGQUIT}}};
    options.env["FAKE_FIREFOX_WAIT_FOR"] = release;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(log);
        RunOptions caller = options;
        caller.ignored_signals = c.ignored;
        Pty pty;
        ASSERT_TRUE(start_pty(pty, {MAIN_PATH}, caller));
        ASSERT_TRUE(expect(pty, menu_prompt));
        open_url(pty, "http://example.com/");
        ASSERT_TRUE(wait_for_runs(log, 1));
        pid_t browser = browser_pid(log);
        for (int signal : {SIGINT, SIGQUIT}) {
            bool caller_ignored = std::find(c.ignored.begin(), c.ignored.end(), signal) != c.ignored.end();
            EXPECT_EQ(ignores(browser, signal), caller_ignored) << "signal " << signal;
        }
    }
}

// The child ends with 0 once the browser has run, whatever the browser itself did; and its
// end is seen even when the menu's caller ignored SIGCHLD (the kernel would then reap the
// child itself, and the menu would show it running for ever).
TEST_F(MenuTest, BrowserChildThatEndedIsCompleted)
{
    struct Case {
        const char *name;
        const char *browser_exit;
        std::vector<int> ignored;
    };
    const Case cases[] = {{"browser exits with 3", "3", {}}, {"SIGCHLD ignored by the caller", "0", {SIGCHLD}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        options.env["FAKE_FIREFOX_EXIT"] = c.browser_exit;
        options.ignored_signals = c.ignored;
        Pty pty;
        start(pty);
        open_url(pty, "http://example.com/");
        EXPECT_TRUE(redraw_until(pty, "concluído")) << pty.output;
        quit(pty);
    }
}

TEST_F(MenuTest, BrowserThatCannotBeStartedIsAborted)
{
    options.env["PATH"] = dir / "nowhere";
    Pty pty;
    start(pty);
    open_url(pty, "http://example.com/");
    EXPECT_TRUE(redraw_until(pty, "abortado")) << pty.output;
    // The child reports at its own pace, so the report may come before or after the pause.
    EXPECT_EQ(count_of(pty.output, "Erro ao iniciar o firefox: No such file or directory\n"), 1u);
    quit(pty);
}

TEST_F(MenuTest, SecondStartWhileRunningTracksTheNewChild)
{
    options.env["FAKE_FIREFOX_WAIT_FOR"] = release;
    Pty pty;
    start(pty);
    std::string first = open_and_redraw(pty, "http://one/");
    std::string second = open_and_redraw(pty, "http://two/");
    ASSERT_TRUE(first.starts_with("executando, pid=")) << first;
    ASSERT_TRUE(second.starts_with("executando, pid=")) << second;
    EXPECT_NE(first, second);
    ASSERT_TRUE(wait_for_runs(log, 2));
    quit(pty);
}

TEST_F(MenuTest, QuitWhileTheBrowserRunsLeavesItRunning)
{
    options.env["FAKE_FIREFOX_WAIT_FOR"] = release;
    // A shell leads the terminal's session, as at a real terminal: were the menu the leader,
    // its end would hang up the terminal and the browser with it.
    Pty pty;
    ASSERT_TRUE(start_pty(pty, {"/bin/sh", "-c", "\"$0\"; echo menu ended with $?; sleep 30", MAIN_PATH}, options));
    ASSERT_TRUE(expect(pty, menu_prompt));
    open_url(pty, "http://example.com/");
    ASSERT_TRUE(wait_for_runs(log, 1));
    send(pty, "\n");
    ASSERT_TRUE(expect(pty, menu_prompt));
    send(pty, "5\n");
    ASSERT_TRUE(expect(pty, "Adeus!\n\n"));
    ASSERT_TRUE(expect(pty, "menu ended with 0"));
    char state = process_state(browser_pid(log));
    EXPECT_TRUE(state != 0 && state != 'Z') << "the browser keeps running after the menu ends, state " << state;
}

// With standard input from a file, the browser child shares the file's read position with
// the menu: it must not move it, or lines would be read twice.
TEST_F(MenuTest, LinesFromAFileAreEachReadOnce)
{
    std::string input = "1\nhttp://example.com/\n\n";
    const int choices = 20;
    for (int i = 0; i < choices; ++i)  // long lines, so the file outlasts one stdio buffer
        input += "2" + std::string(300, 'x') + "\n\n";
    input += "3\n\n4\n\n";  // no '5': the end of the file ends the program
    std::string input_path = dir / "input";
    write_file(input_path, input);
    options.stdin_path = input_path;
    RunResult result = run({MAIN_PATH}, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(count_of(result.out, "Tarefa escolhida: Web Browser"), 1u);
    EXPECT_EQ(count_of(result.out, "Tarefa escolhida: Text Editor"), std::size_t(choices));
    EXPECT_EQ(count_of(result.out, "Tarefa escolhida: Terminal"), 1u);
    EXPECT_EQ(count_of(result.out, "Tarefa escolhida: Finalizar processo"), 1u);
    EXPECT_EQ(count_of(result.out, "Abrindo navegador..."), 1u);
    EXPECT_TRUE(result.out.ends_with("Adeus!\n\n"));
    ASSERT_TRUE(wait_for_runs(log, 1));
    EXPECT_EQ(browser_runs(log).size(), 1u);
}

// A carriage return early in an overlong URL line must not leave the rest of the line
// behind to answer the pause and the next menu.
TEST_F(MenuTest, CarriageReturnInALongUrlLineStillConsumesTheLine)
{
    std::string input = "1\nhttp://a/\r" + std::string(400, 'q') + "\n2\n";
    std::string input_path = dir / "input";
    write_file(input_path, input);
    options.stdin_path = input_path;
    RunResult result = run({MAIN_PATH}, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(count_of(result.out, "Tarefa escolhida: Text Editor"), 0u)
        << "the line \"2\" answers the pause, it is no menu choice";
    ASSERT_TRUE(wait_for_runs(log, 1));
    EXPECT_EQ(browser_runs(log).back(), (std::vector<std::string>{"--new-window", "http://a/"}));
}

// A browser that ends leaving the terminal changed: the menu takes it back, as a shell does
// after a job, so that the user sees what they type and the menu's read does not stop it.
TEST_F(MenuTest, TerminalIsTakenBackAfterABrowserChangedIt)
{
    for (const char *how : {"modes", "foreground"}) {
        SCOPED_TRACE(how);
        options.env["FAKE_FIREFOX_TERMINAL"] = how;
        std::filesystem::remove(log);
        Pty pty;
        start(pty);
        open_url(pty, "http://example.com/");
        ASSERT_TRUE(wait_for_runs(log, 1));
        eventually([&] { return zombie_children(pty.pid) != 0; });
        ASSERT_EQ(zombie_children(pty.pid), 1) << "the browser and the menu's child have ended";
        send(pty, "\n");
        ASSERT_TRUE(expect(pty, menu_screen("concluído")));
        send(pty, "x\n");
        EXPECT_TRUE(expect(pty, "x\n", 2s)) << "the choice is echoed again: " << pty.output.substr(pty.mark);
        EXPECT_TRUE(expect(pty, "Tarefa escolhida: inválida!" + pause_prompt, 2s));
        quit(pty, "\n5\n");
    }
}

TEST_F(MenuTest, FailedForkShowsFailedAndTheNextStartRuns)
{
    Pty pty;
    if (!start_with_a_failing_fork(pty, 0))
        GTEST_SKIP() << "the fault library was not preloaded";
    open_url(pty, "http://first/");
    send(pty, "\n");
    ASSERT_TRUE(expect(pty, menu_screen("falhou")));
    EXPECT_TRUE(open_and_redraw(pty, "http://second/").starts_with("executando, pid="));
    ASSERT_TRUE(wait_for_runs(log, 1));
    EXPECT_EQ(browser_runs(log), (std::vector<std::vector<std::string>>{{"--new-window", "http://second/"}}));
    quit(pty);
}

TEST_F(MenuTest, TwoHundredBrowserStartsAreAllReaped)
{
    Pty pty;
    start(pty);
    std::set<std::string> pids;
    for (int i = 0; i < 200; ++i) {
        open_url(pty, "http://load/" + std::to_string(i));
        send(pty, "\n");
        ASSERT_TRUE(expect(pty, "\t1) Web Browser\t\t("));
        std::size_t end = pty.output.find(')', pty.mark);
        std::string status = pty.output.substr(pty.mark, end - pty.mark);
        ASSERT_TRUE(status == "concluído" || status.starts_with("executando, pid=")) << status;
        if (status != "concluído") {
            EXPECT_TRUE(pids.insert(status).second) << "each start shows its own child";
        }
        ASSERT_TRUE(expect(pty, menu_prompt));
        // Children that ended since the last drawing wait for the next one; under load a
        // few may, but never one per start.
        ASSERT_LE(zombie_children(pty.pid), 20) << "ended children must not pile up";
    }
    ASSERT_TRUE(wait_for_runs(log, 200));
    EXPECT_TRUE(redraw_until(pty, "concluído"));
    for (int i = 0; i < 200 && zombie_children(pty.pid) > 0; ++i) {
        std::this_thread::sleep_for(20ms);
        send(pty, "\n");
        ASSERT_TRUE(expect(pty, menu_prompt));
    }
    EXPECT_EQ(zombie_children(pty.pid), 0) << "every child is reaped by the polling";
    quit(pty);
}

// Random lines, read as the menu reads them: counts the choices that print a label.
int labelled_choices(const std::vector<std::string> &lines)
{
    int labelled = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty())
            continue;  // an empty line at the menu only redraws
        ++labelled;
        // The URL line or the job's number, then the pause line; without a terminal,
        // entries 2 and 3 ask for nothing.
        i += lines[i][0] == '1' || lines[i][0] == '4' ? 2 : 1;
    }
    return labelled;
}

TEST_F(HeavyMenuTest, SurvivesTenThousandLinesOfRandomBytes)
{
    std::mt19937 generator(20261218);
    std::vector<std::string> lines;
    std::string input;
    for (int i = 0; i < 10000; ++i) {
        std::size_t length = generator() % 8 == 0 ? 300 + generator() % 3000 : generator() % 12;
        std::string line;
        for (std::size_t j = 0; j < length; ++j) {
            char c = static_cast<char>(generator() % 8 == 0 ? "\r\0 1"[generator() % 4] : generator());
            if (c != '\n')
                line.push_back(c);
        }
        if (generator() % 16 == 0)
            line.assign(1, '1');  // a lone choice of the browser, its URL the next random line
        if (!line.empty() && line[0] == '5')
            line[0] = '6';  // so the whole input is read
        lines.push_back(line);
        input += line + "\n";
    }
    input.pop_back();  // the input ends without a final newline
    std::string input_path = dir / "input";
    write_file(input_path, input);
    options.stdin_path = input_path;
    options.timeout = 240s;
    // Thousands of screens: a clear that does nothing keeps the test quick.
    ASSERT_EQ(symlink("/bin/true", (dir / "bin/clear").c_str()), 0);
    RunResult result = run({MAIN_PATH}, options);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.out.ends_with("Adeus!\n\n"));
    EXPECT_EQ(count_of(result.out, "Tarefa escolhida: "), std::size_t(labelled_choices(lines)));
}

// A fork that fails while the browser child runs: the job shows "falhou", and the child it
// tracked is still reaped once it ends.
TEST_F(MenuTest, FailedForkWhileTheBrowserRunsStillReapsIt)
{
    Pty pty;
    if (!start_with_a_failing_fork(pty, 1))
        GTEST_SKIP() << "the fault library was not preloaded";
    pid_t child = pid_in(open_and_redraw(pty, "http://first/"));
    ASSERT_GT(child, 0);
    open_url(pty, "http://second/");
    send(pty, "\n");
    ASSERT_TRUE(expect(pty, menu_screen("falhou")));
    write_file(release, "");
    eventually([child] { return process_state(child) == 'Z'; });
    ASSERT_EQ(process_state(child), 'Z') << "the first child has ended";
    send(pty, "\n");
    ASSERT_TRUE(expect(pty, menu_screen("falhou")));
    EXPECT_EQ(zombie_children(pty.pid), 0) << "the drawing's poll reaped it";
    quit(pty);
}

// A URL that begins with '-' would reach the browser as one of its options: refused, with a
// message that names it, and the usual pause. A '-' further on is part of the URL.
TEST_F(MenuTest, UrlBeginningWithADashIsRefused)
{
    Pty pty;
    start(pty);
    for (const std::string url : {"-P", "--screenshot=/tmp/x", "-", "--new-window"}) {
        SCOPED_TRACE(url);
        send(pty, "1\n");
        ASSERT_TRUE(expect(pty, "Digite a URL desejada: "));
        send(pty, url + "\n");
        ASSERT_TRUE(expect(pty, "URL inválida: " + url + ("\n" + pause_prompt)));
        send(pty, "\n");
        ASSERT_TRUE(expect(pty, menu_screen("parado")));
    }
    EXPECT_EQ(count_of(pty.output, "Abrindo navegador..."), 0u);
    open_url(pty, "http://a-b/-c");
    ASSERT_TRUE(wait_for_runs(log, 1));
    EXPECT_EQ(browser_runs(log), (std::vector<std::vector<std::string>>{{"--new-window", "http://a-b/-c"}}));
    send(pty, "\n");
    quit(pty);
}

bool echo_on(const Pty &pty)
{
    termios modes{};
    return tcgetattr(pty.master, &modes) == 0 && (modes.c_lflag & ECHO) != 0;
}

// A browser that turned echo off still runs when a later start of the entry, which released
// it, has ended: the terminal is not reset under it; once it has gone, it is.
TEST_F(MenuTest, TerminalIsNotResetUnderAReleasedBrowserThatStillRuns)
{
    options.env["FAKE_FIREFOX_TERMINAL"] = "modes";
    options.env["FAKE_FIREFOX_WAIT_FOR"] = release;
    Pty pty;
    start(pty);
    std::string first = open_and_redraw(pty, "http://slow/");
    ASSERT_TRUE(first.starts_with("executando, pid=")) << first;
    ASSERT_TRUE(wait_for_runs(log, 1));
    open_url(pty, "quick:second");  // the stand-in does not wait for this one
    ASSERT_TRUE(wait_for_runs(log, 2));
    EXPECT_TRUE(redraw_until(pty, "concluído"));
    EXPECT_FALSE(echo_on(pty)) << "the first browser still runs with the modes it set";
    pid_t released = pid_in(first);
    write_file(release, "");
    ASSERT_TRUE(wait_until_gone(released));
    for (int i = 0; i < 100 && zombie_children(pty.pid) > 0; ++i) {
        send(pty, "\n");
        ASSERT_TRUE(expect(pty, menu_prompt));
    }
    send(pty, "\n");
    ASSERT_TRUE(expect(pty, menu_prompt));
    EXPECT_TRUE(echo_on(pty)) << "the drawing after its end gives the menu's modes back";
    quit(pty);
}

}  // namespace
