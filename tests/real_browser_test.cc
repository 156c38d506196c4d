// The applications menu with the real web browser: the firefox on PATH, without a display
// (MOZ_HEADLESS), in a home of the test's own, opening a page that the test serves on
// 127.0.0.1. A firefox that is not Mozilla's (a stand-in) or none at all skips the tests.
#include "child.h"
#include "files.h"
#include "menu_fixture.h"
#include "proc.h"
#include "pseudo_terminal.h"
#include "run.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

// What the browser does at its own pace is waited for this long at most: its first start in
// a fresh home makes a profile, which takes seconds on a loaded machine.
constexpr auto browser_bound = 60s;

template <typename Condition>
bool holds_within(std::chrono::milliseconds bound, Condition holds)
{
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (!holds()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A small page on 127.0.0.1, on a port the kernel chose, served from a thread of its own,
// which keeps the first line of every request it gets.
struct PageServer {
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping = false;
    std::mutex lock;
    std::vector<std::string> requests;
    std::thread thread;
    PageServer() = default;
    PageServer(const PageServer &) = delete;
    PageServer &operator=(const PageServer &) = delete;
    ~PageServer()
    {
        stopping = true;
        if (thread.joinable())
            thread.join();
        if (listener >= 0)
            close(listener);
    }
};

void answer(PageServer &server, int connection, const std::string &request)
{
    {
        std::lock_guard<std::mutex> held(server.lock);
        server.requests.push_back(request.substr(0, request.find("\r\n")));
    }
    const std::string body = "<!DOCTYPE html><html><head><title>menu</title></head><body>menu</body></html>\n";
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    // A few hundred bytes fit in any socket's buffer; a browser that went away loses them.
    if (send(connection, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) {
    }
}

// Accepts connections and answers each request once its headers are in; the browser may
// open connections it never uses, so none is waited for alone.
void serve(PageServer &server)
{
    std::vector<pollfd> watched = {{server.listener, POLLIN, 0}};
    std::vector<std::string> received = {""};
    while (!server.stopping) {
        if (poll(watched.data(), watched.size(), 100) <= 0)
            continue;
        for (std::size_t i = watched.size() - 1; i > 0; --i) {
            if (watched[i].revents == 0)
                continue;
            char buffer[4096];
            ssize_t n = recv(watched[i].fd, buffer, sizeof buffer, 0);
            if (n > 0)
                received[i].append(buffer, static_cast<std::size_t>(n));
            bool whole = received[i].find("\r\n\r\n") != std::string::npos;
            if (n > 0 && !whole)
                continue;
            if (whole)
                answer(server, watched[i].fd, received[i]);
            close(watched[i].fd);
            watched.erase(watched.begin() + static_cast<std::ptrdiff_t>(i));
            received.erase(received.begin() + static_cast<std::ptrdiff_t>(i));
        }
        if (watched[0].revents & POLLIN) {
            int connection = accept4(server.listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                watched.push_back({connection, POLLIN, 0});
                received.emplace_back();
            }
        }
    }
    for (std::size_t i = 1; i < watched.size(); ++i)
        close(watched[i].fd);
}

// False after a test failure when no port could be had.
bool start_server(PageServer &server)
{
    server.listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (server.listener < 0) {
        ADD_FAILURE() << "socket: " << std::strerror(errno);
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    auto *generic = reinterpret_cast<sockaddr *>(&address);
    if (bind(server.listener, generic, size) < 0 || listen(server.listener, 16) < 0 ||
        getsockname(server.listener, generic, &size) < 0) {
        ADD_FAILURE() << "a port on 127.0.0.1: " << std::strerror(errno);
        return false;
    }
    server.port = ntohs(address.sin_port);
    server.thread = std::thread(serve, std::ref(server));
    return true;
}

std::vector<std::string> requests_so_far(PageServer &server)
{
    std::lock_guard<std::mutex> held(server.lock);
    return server.requests;
}

bool was_requested(PageServer &server, const std::string &line)
{
    std::vector<std::string> lines = requests_so_far(server);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string joined(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text.append("\n  ").append(line);
    return text.empty() ? " none" : text;
}

// A process told apart from a later one given the same pid.
struct Process {
    pid_t pid = 0;
    unsigned long long start = 0;
};

bool still_runs(const Process &process)
{
    char state = process_state(process.pid);
    return state != 0 && state != 'Z' && process_start_time(process.pid) == process.start;
}

std::vector<Process> running(const std::vector<Process> &processes)
{
    std::vector<Process> result;
    std::copy_if(processes.begin(), processes.end(), std::back_inserter(result), still_runs);
    return result;
}

std::string pids_of(const std::vector<Process> &processes)
{
    std::string text;
    for (const Process &process : processes)
        text.append(" ").append(std::to_string(process.pid));
    return text.empty() ? " none" : text;
}

// `root` and every process below it, by the parents that /proc shows now.
std::vector<Process> process_tree(pid_t root)
{
    std::vector<std::pair<pid_t, pid_t>> parents;  // (pid, its parent)
    for (pid_t pid : process_ids()) {
        char state = 0;
        pid_t parent = 0;
        if (read_process_stat(pid, state, parent))
            parents.emplace_back(pid, parent);
    }
    std::vector<Process> tree = {{root, process_start_time(root)}};
    for (std::size_t at = 0; at < tree.size(); ++at) {
        for (const auto &[pid, parent] : parents) {
            if (parent == tree[at].pid)
                tree.push_back({pid, process_start_time(pid)});
        }
    }
    return tree;
}

class RealBrowserTest : public MenuTest {
protected:
    std::string home = dir / "home";
    PageServer server;
    std::string page;

    void SetUp() override
    {
        MenuTest::SetUp();
        std::filesystem::remove(bin + "/firefox");  // the browser on the test's own PATH instead
        ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
        ASSERT_EQ(mkdir((dir / "tmp").c_str(), 0700), 0);
        // Apart from any browser the user runs: its own profile, caches and temporary files
        // (firefox keeps a lock of all its instances in TMPDIR), no display or session bus
        // to find another instance through. The home is the test's folder, which the test's
        // user owns: firefox run as root refuses a home that another user owns.
        const char *path = std::getenv("PATH");
        options.env = {{"PATH", path ? path : "/usr/bin:/bin"}, {"TERM", "xterm"},
                       {"MOZ_HEADLESS", "1"}, {"HOME", home},
                       {"XDG_CONFIG_HOME", home + "/.config"}, {"XDG_CACHE_HOME", home + "/.cache"},
                       {"XDG_DATA_HOME", home + "/.local/share"}, {"TMPDIR", dir / "tmp"},
                       {"VISUAL", "/bin/false"}, {"EDITOR", ""}, {"SHELL", "/bin/false"}};
        options.unset = {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"};
        std::string missing = why_no_real_browser();
        if (!missing.empty())
            GTEST_SKIP() << missing;
        ASSERT_TRUE(start_server(server));
        page = "http://127.0.0.1:" + std::to_string(server.port) + "/page";
    }

    // Whatever of the browser is left is killed; then nothing of it may be found.
    void TearDown() override
    {
        for (const Process &process : browser_processes(-1))
            kill(process.pid, SIGKILL);
        EXPECT_TRUE(nothing_of_the_browser_left(-1));
        MenuTest::TearDown();
    }

    // Why the tests cannot run here; empty when the firefox on PATH is Mozilla's.
    std::string why_no_real_browser()
    {
        std::string firefox = find_on_path("firefox");
        if (firefox.empty())
            return "no firefox on PATH: these tests need Mozilla Firefox (Debian: apt-get install firefox-esr)";
        RunOptions probe = options;
        probe.timeout = 30s;
        RunResult result = run({firefox, "--version"}, probe);
        if (result.timed_out)
            return firefox + " --version did not answer within 30 s";
        if (!result.out.starts_with("Mozilla Firefox"))
            return firefox + " is not Mozilla Firefox (a stand-in?): --version printed \"" +
                   result.out.substr(0, result.out.find('\n')) + "\"";
        return {};
    }

    // Every process started with this test's home but `except` (the one on the terminal):
    // the browser's, which may have left the menu's tree (its crash helper starts a session
    // of its own under init).
    std::vector<Process> browser_processes(pid_t except)
    {
        std::vector<Process> found;
        for (pid_t pid : process_ids()) {
            if (pid != except && environment_holds(pid, "HOME=" + home))
                found.push_back({pid, process_start_time(pid)});
        }
        return running(found);
    }

    bool nothing_of_the_browser_left(pid_t except)
    {
        bool gone = holds_within(10s, [&] { return browser_processes(except).empty(); });
        EXPECT_TRUE(gone) << "still running:" << pids_of(browser_processes(except));
        return gone;
    }

    // Opens the page from the menu running on `pty` and draws the menu again once the page was
    // requested; the menu's child, whose status shows "executando", or 0 after a test failure.
    pid_t open_page(Pty &pty)
    {
        std::string status = open_and_redraw(pty, page);
        EXPECT_TRUE(status.starts_with("executando, pid=")) << status << pty.output;
        EXPECT_TRUE(holds_within(browser_bound, [&] { return was_requested(server, "GET /page HTTP/1.1"); }))
            << "requests:" << joined(requests_so_far(server)) << "\n" << pty.output;
        return pid_in(status);
    }
};

TEST_F(RealBrowserTest, EntryOneOpensThePageAndTheJobRuns)
{
    Pty pty;
    start(pty);
    pid_t child = open_page(pty);
    ASSERT_NE(child, 0);
    send(pty, "\n");
    EXPECT_TRUE(expect(pty, menu_screen("executando, pid=" + std::to_string(child)))) << pty.output.substr(pty.mark);
}

TEST_F(RealBrowserTest, EntryFourEndsEveryProcessOfTheBrowser)
{
    Pty pty;
    start(pty);
    pid_t child = open_page(pty);
    ASSERT_NE(child, 0);
    std::vector<Process> before = process_tree(child);
    ASSERT_GE(before.size(), 2u) << "the menu's child and the browser";
    send(pty, "4\n");
    ASSERT_TRUE(expect(pty, "\n\nDigite o número da tarefa a finalizar: "));
    send(pty, "1\n");
    ASSERT_TRUE(expect(pty, "\n\nFinalizando Web Browser, pid=" + std::to_string(child) + "..." + pause_prompt));
    EXPECT_TRUE(holds_within(10s, [&] { return running(before).empty(); }))
        << before.size() << " listed, still running:" << pids_of(running(before));
    nothing_of_the_browser_left(pty.pid);
    EXPECT_TRUE(redraw_until(pty, "abortado")) << pty.output.substr(pty.mark);
    quit(pty);
}

TEST_F(RealBrowserTest, QuitLeavesTheBrowserRunning)
{
    // A shell leads the terminal's session, as at a real terminal: were the menu the leader,
    // its end would hang up the terminal and the browser with it. The shell then waits for
    // a line that never comes, so that it starts nothing else with the test's home.
    Pty pty;
    ASSERT_TRUE(start_pty(pty, {"/bin/sh", "-c", "\"$0\"; echo menu ended with $?; read -r line", MAIN_PATH},
                          options));
    ASSERT_TRUE(expect(pty, menu_prompt));
    pid_t child = open_page(pty);
    ASSERT_NE(child, 0);
    std::vector<Process> before = process_tree(child);
    ASSERT_GE(before.size(), 2u) << "the menu's child and the browser";
    send(pty, "\n");
    ASSERT_TRUE(expect(pty, menu_prompt));
    send(pty, "5\n");
    ASSERT_TRUE(expect(pty, "Adeus!\n\n"));
    ASSERT_TRUE(expect(pty, "menu ended with 0"));
    drain(pty, 1s);  // time for a hang-up, were there one, to reach the browser
    // The child and the browser it waits for; the browser's helpers come and go as it likes.
    const std::vector<Process> job(before.begin(), before.begin() + 2);
    EXPECT_EQ(running(job).size(), 2u) << "the menu's child " << child << " and the browser " << job[1].pid
                                       << ", still running:" << pids_of(running(job));
    // Ended as entry 4 would end it: the child passes SIGTERM on to the browser.
    ASSERT_EQ(kill(child, SIGTERM), 0) << std::strerror(errno);
    EXPECT_TRUE(holds_within(10s, [&] { return running(before).empty(); }))
        << "still running:" << pids_of(running(before));
    nothing_of_the_browser_left(pty.pid);
}

TEST_F(RealBrowserTest, StartUpLinesLeaveTheMenuWhole)
{
    Pty pty;
    start(pty);
    std::size_t opened = pty.output.size();
    open_url(pty, page);
    pty.mark = opened;  // the browser's lines may come before the pause line or after it
    ASSERT_TRUE(expect(pty, "*** You are running in headless mode.\n", browser_bound)) << pty.output;
    ASSERT_TRUE(holds_within(browser_bound, [&] { return was_requested(server, "GET /page HTTP/1.1"); }))
        << "requests:" << joined(requests_so_far(server));
    drain(pty, 1s);  // the rest of the start-up lines, if any
    std::vector<Process> children = process_tree(pty.pid);
    ASSERT_GE(children.size(), 2u);
    pty.mark = pty.output.size();
    send(pty, "\n");
    const std::string header = "<<<< Applications Menu >>>>\tPID:" + std::to_string(pty.pid) +
                               "\tPPID:" + std::to_string(getpid()) + "\n";
    EXPECT_TRUE(expect(pty, header + menu_screen("executando, pid=" + std::to_string(children[1].pid))))
        << pty.output.substr(opened);
    drain(pty, 200ms);
    EXPECT_TRUE(pty.output.ends_with(menu_prompt)) << "the prompt waits for a choice: " << pty.output.substr(opened);
}

}  // namespace
