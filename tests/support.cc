/*
 * Runs programs for the tests, either through pipes and files or on a pseudo terminal, and
 * collects what they print and how they end. Both ways first build an ExecPlan, then fork, and the
 * child finishes in exec_child. With pipes, run() sets up the channels, exchanges data until both
 * outputs close or time runs out, closes its ends and reaps the child. With a terminal, start_pty
 * fills a Pty that expect, send, drain and wait_exit then share, its output growing and its mark
 * moving forward. Around this are helpers for temporary files, /proc and preloaded faults.
 */
#include "support.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// argv[0] itself when it holds a '/', else the first executable of that name on PATH.
std::string program_path(const std::string &name)
{
    if (name.find('/') != std::string::npos)
        return name;
    const char *search = std::getenv("PATH");
    std::string folders = search ? search : "/usr/bin:/bin";
    // For "/a:/b" the starts are 0 and 3. The last folder has no ':' after it, so min() turns npos
    // into the length, 5, and the next start, 6, ends the loop.
    for (std::size_t at = 0; at <= folders.size();) {
        std::size_t end = std::min(folders.find(':', at), folders.size());
        std::string candidate = folders.substr(at, end - at) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        at = end + 1;
    }
    ADD_FAILURE() << name << " is not on PATH";
    return name;
}

// Later steps win: the test's own environment first, then options.env, then the preload settings.
// The map keeps one entry per name, so the child never gets two values for the same variable.
std::vector<std::string> child_environment(const RunOptions &options)
{
    std::map<std::string, std::string> env;
    for (char **entry = environ; *entry; ++entry) {
        std::string text = *entry;
        // The first '=' splits, so A=b=c gives the name A and the value b=c.
        std::size_t equals = text.find('=');
        if (equals != std::string::npos)
            env[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto &[name, value] : options.env)
        env[name] = value;
    // This replaces LD_PRELOAD and ASAN_OPTIONS even where options.env has set them.
    if (!options.preload.empty()) {
        std::string list;
        for (const std::string &library : options.preload)
            list += (list.empty() ? "" : ":") + library;
        env["LD_PRELOAD"] = list;
        // GCC's shared ASan insists on being first; the fault library only wraps libc calls.
        env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    }
    std::vector<std::string> result;
    result.reserve(env.size());
    for (const auto &[name, value] : env)
        result.push_back(std::string(name).append(1, '=').append(value));
    return result;
}

// The array borrows the strings' own buffers and ends in the null pointer execve needs. The
// strings must outlive it and stay unchanged.
std::vector<char *> pointers(std::vector<std::string> &strings)
{
    std::vector<char *> result;
    result.reserve(strings.size() + 1);
    for (std::string &text : strings)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// What a child needs for exec, made before fork so that the child only calls exec.
struct ExecPlan {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> env;
    // These point into args and env of the same plan, so a copy of a filled plan would still point
    // at the strings of the first one.
    std::vector<char *> arg_pointers;
    std::vector<char *> env_pointers;
    // Borrowed: the caller's options must live until the child has called exec.
    const RunOptions *options = nullptr;
};

// Fills the plan in place. The strings have to be complete before their pointers are taken, and an
// argv without elements throws at at(0).
void make_plan(ExecPlan &plan, const std::vector<std::string> &argv, const RunOptions &options)
{
    plan.program = program_path(argv.at(0));
    plan.args = argv;
    plan.env = child_environment(options);
    plan.arg_pointers = pointers(plan.args);
    plan.env_pointers = pointers(plan.env);
    plan.options = &options;
}

// In the child, after fork: the test process has other threads, so only calls that are safe
// after fork in a multithreaded process (no stdio, no heap) are made here.
[[noreturn]] void child_fails(const char *what)
{
    // Fetched before the first write, which could change errno.
    const char *reason = strerror(errno);
    for (const char *text : {"test harness: ", what, ": ", reason, "\n"}) {
        if (write(STDERR_FILENO, text, strlen(text)) < 0)
            break;
    }
    // _exit skips the exit handlers and the stdio buffers inherited from the test process, whose
    // pending text would otherwise come out twice.
    _exit(122);
}

[[noreturn]] void exec_child(const ExecPlan &plan)
{
    const RunOptions &options = *plan.options;
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) < 0)
        child_fails("chdir");
    // A known start, whatever this test process was handed (a shell's background job has
    // SIGINT and SIGQUIT ignored): every disposition at its default, no signal blocked,
    // then only what the test asks for ignored.
    for (int number = 1; number < NSIG; ++number)
        signal(number, SIG_DFL);
    // The signal mask survives exec, so a signal blocked in the test process would stay blocked in
    // the program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Must follow the reset above, which would undo it. An ignored signal stays ignored across
    // exec.
    for (int number : options.ignored_signals)
        signal(number, SIG_IGN);
    // The limit is optional, so a limit of 0 bytes is different from none. Soft and hard limits
    // are both set, so an unprivileged program cannot raise it again.
    if (options.file_size_limit) {
        rlimit limit{*options.file_size_limit, *options.file_size_limit};
        if (setrlimit(RLIMIT_FSIZE, &limit) < 0)
            child_fails("setrlimit");
    }
    execve(plan.program.c_str(), plan.arg_pointers.data(), plan.env_pointers.data());
    child_fails("execve");
}

// Resetting to -1 makes a second call harmless, so the cleanup can go over descriptors that were
// closed earlier.
void close_fd(int &fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

}  // namespace

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "pctest.XXXXXX").string();
    // mkdtemp replaces the XXXXXX within the string itself, so pattern is the real path
    // afterwards.
    if (!mkdtemp(pattern.data()))
        std::abort();
    path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Tests may leave unreadable folders behind; make them removable first.
    for (auto it = std::filesystem::recursive_directory_iterator(path, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path, ignored);
}

void write_file(const std::string &path, const std::string &content)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    // Closing flushes the stream, so a write that fails this late, on a full disk for instance,
    // still shows in the check below.
    file.close();
    if (!file)
        ADD_FAILURE() << "cannot write " << path << ": " << strerror(errno);
}

std::string read_file(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        ADD_FAILURE() << "cannot read " << path << ": " << strerror(errno);
        return {};
    }
    std::ostringstream content;
    // Copies until end of file without asking for a size, so files under /proc come out whole. An
    // empty file yields an empty string.
    content << file.rdbuf();
    return content.str();
}

bool file_exists(const std::string &path)
{
    struct stat info {};
    // lstat does not follow links, so a dangling link counts as existing, and a FIFO is not
    // opened.
    return lstat(path.c_str(), &info) == 0;
}

std::string gzip_bytes(const std::string &content)
{
    RunOptions options;
    options.input = content;
    // gzip reads standard input here, so the archive holds no file name.
    RunResult result = run({"gzip", "-c"}, options);
    EXPECT_EQ(result.status, 0) << "gzip -c: " << result.err;
    return result.out;
}

::testing::AssertionResult same_bytes(const std::string &actual, const std::string &expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    // Finds the first difference: for "ab" against "abc" the offset is 2, shown as "end" where 99
    // was expected. The cast to unsigned char keeps byte 255 from showing as -1.
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    auto byte_at = [at](const std::string &text) {
        return at < text.size() ? std::to_string(static_cast<unsigned char>(text[at])) : std::string("end");
    };
    return ::testing::AssertionFailure()
           << actual.size() << " bytes where " << expected.size() << " were expected; the first difference at offset "
           << at << ": " << byte_at(actual) << " where " << byte_at(expected) << " was expected";
}

namespace {

// Follows the shell's convention: a program ended by SIGKILL, signal 9, gives 128 + 9 = 137.
int exit_code(int wait_status)
{
    if (WIFEXITED(wait_status))
        return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status))
        return 128 + WTERMSIG(wait_status);
    return -1;
}

// A file that cannot be opened, as when the process is gone, gives an empty string and records no
// failure; the callers decide what that means.
std::string read_proc_file(const std::string &path)
{
    std::string content;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return content;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        content.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return content;
}

}  // namespace

bool read_process_stat(pid_t pid, char &state, pid_t &parent)
{
    std::string stat = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    // The name in parentheses may hold blanks and parentheses itself: the fields follow its last ')'.
    std::size_t name_end = stat.rfind(')');
    int ppid = 0;
    // For "42 (a) b) S 7" the scan starts after the second ')' and gets state S and parent 7.
    if (name_end == std::string::npos || std::sscanf(stat.c_str() + name_end + 1, " %c %d", &state, &ppid) != 2)
        return false;
    parent = ppid;
    return true;
}

char process_state(pid_t pid)
{
    char state = 0;
    pid_t parent = 0;
    // '\0' stands for a process that no longer exists, while a zombie still has its state, Z.
    return read_process_stat(pid, state, parent) ? state : '\0';
}

unsigned long long ignored_signals_of(pid_t pid)
{
    std::string status = read_proc_file("/proc/" + std::to_string(pid) + "/status");
    std::size_t at = status.find("\nSigIgn:");
    if (at == std::string::npos) {
        ADD_FAILURE() << "no SigIgn for process " << pid;
        return 0;
    }
    // The 9 skipped characters are the 8 of the searched text and the tab after it. The value is a
    // hexadecimal mask in which signal n has bit n - 1, so SIGINT, 2, alone gives 0x2.
    return std::stoull(status.substr(at + 9), nullptr, 16);
}

namespace {

// Ends every process of the group that `leader` leads. Never for a pid <= 0: kill(0) and
// kill(-1) would reach this test's own group, or every process the user may signal.
void kill_group(pid_t leader)
{
    if (leader > 0)
        kill(-leader, SIGKILL);
}

void make_pipe(int ends[2])
{
    // Close-on-exec keeps these ends out of programs started elsewhere in the test process, where
    // a stray write end would hold back end of file.
    if (pipe2(ends, O_CLOEXEC) < 0) {
        ADD_FAILURE() << "pipe2: " << strerror(errno);
        ends[0] = ends[1] = -1;
    }
}

// The files that stand for standard input and output, as the options ask; -1 for none.
bool open_redirections(const RunOptions &options, int &stdin_file, int &stdout_file)
{
    if (!options.stdin_path.empty()) {
        stdin_file = open(options.stdin_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (stdin_file < 0) {
            ADD_FAILURE() << "cannot open " << options.stdin_path << ": " << strerror(errno);
            return false;
        }
    }
    if (!options.stdout_path.empty()) {
        stdout_file = open(options.stdout_path.c_str(), options.stdout_flags | O_CLOEXEC, 0644);
        // Seeking only sets the starting offset, unlike O_APPEND, which moves to the end before
        // every write.
        if (stdout_file < 0 || (options.stdout_at_end && lseek(stdout_file, 0, SEEK_END) < 0)) {
            ADD_FAILURE() << "cannot open " << options.stdout_path << ": " << strerror(errno);
            return false;
        }
    }
    return true;
}

// In the child: descriptors 0, 1 and 2 as the test asked.
void redirect_standard_descriptors(const RunOptions &options, int in, int out, int err)
{
    // dup2 makes copies without the close-on-exec flag, so 0, 1 and 2 survive the exec while their
    // sources do not.
    if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
        child_fails("dup2");
    if (options.stdin_closed)
        close(0);
    if (options.stdout_closed)
        close(1);
    // Only what the test chose: nothing the test process happens to hold open.
    close_range(3, ~0U, 0);
}

}  // namespace

namespace {

// The descriptors of one run, on the test's side and the child's; -1 where there is none.
struct Channels {
    int in[2] = {-1, -1};     // the test writes options.input into in[1]
    int out[2] = {-1, -1};    // the child's standard output, unless stdout_file stands for it
    int err[2] = {-1, -1};
    int stdin_file = -1;
    int stdout_file = -1;
};

// The pipes are made even when files stand in for them. With a stdout_file no process keeps
// out[1], so exchange() reads end of file from out[0] at once. On failure, whatever was opened is
// left for close_channels().
bool open_channels(Channels &c, const RunOptions &options)
{
    make_pipe(c.in);
    make_pipe(c.out);
    make_pipe(c.err);
    return c.in[0] >= 0 && c.out[0] >= 0 && c.err[0] >= 0 && open_redirections(options, c.stdin_file, c.stdout_file);
}

// Forks the child, in a process group of its own; keeps only the test's ends here.
pid_t start_child(const ExecPlan &plan, const RunOptions &options, Channels &c)
{
    pid_t pid = fork();
    if (pid < 0)
        ADD_FAILURE() << "fork: " << strerror(errno);
    if (pid == 0) {
        // The group lets the deadline reach the program's own children as well, which could
        // otherwise keep the pipes open.
        setpgid(0, 0);
        redirect_standard_descriptors(options, c.stdin_file >= 0 ? c.stdin_file : c.in[0],
                                      c.stdout_file >= 0 ? c.stdout_file : c.out[1], c.err[1]);
        exec_child(plan);
    }
    if (pid > 0)
        setpgid(pid, pid);  // as the child does: whichever runs first, the group exists
    // Holding on to a write end here would keep the test's reads from ever reaching end of file.
    for (int *fd : {&c.in[0], &c.out[1], &c.err[1], &c.stdin_file, &c.stdout_file})
        close_fd(*fd);
    return pid;
}

// Feeds standard input and collects standard output and error until the child closes both,
// or ends its group at the deadline.
void exchange(Channels &c, const RunOptions &options, pid_t pid, RunResult &result)
{
    const std::string input = options.input.value_or("");
    // Without input the child gets end of file at once. With input the pipe must not block: a
    // child stuck on its full output pipe would stop reading, and the test, stuck in write, would
    // never empty that output.
    if (!options.input)
        close_fd(c.in[1]);
    else
        fcntl(c.in[1], F_SETFL, O_NONBLOCK);
    std::size_t written = 0;
    auto deadline = Clock::now() + options.timeout;
    // A child may end before it has read its input. With SIGPIPE ignored the write fails and
    // closes the pipe instead of ending the test process. The setting stays for the whole process;
    // exec_child() resets it in children.
    signal(SIGPIPE, SIG_IGN);
    while (c.out[0] >= 0 || c.err[0] >= 0) {
        // Closing after the last byte gives the child its end of file. An input that is present
        // but empty is closed here in the first round.
        if (c.in[1] >= 0 && written == input.size())
            close_fd(c.in[1]);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The cast drops fractions, so less than a millisecond left counts as the deadline.
        if (left.count() <= 0) {
            result.timed_out = true;
            kill_group(pid);
            return;
        }
        // poll() skips entries whose descriptor is -1 and reports no events for them, so closed
        // channels need no special case.
        pollfd fds[3] = {{c.out[0], POLLIN, 0}, {c.err[0], POLLIN, 0}, {c.in[1], POLLOUT, 0}};
        if (poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR)
            ADD_FAILURE() << "poll: " << strerror(errno);
        char buffer[65536];
        for (int i = 0; i < 2; ++i) {
            // A hangup can come with data still in the pipe. Reading on POLLHUP too, and closing
            // only when read() gives nothing, keeps that last part.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0)
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            else
                close_fd(i == 0 ? c.out[0] : c.err[0]);
        }
        if (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) {
            // A nonblocking write may take only part: if 65536 of 300000 bytes fit, written
            // advances by that much and the next round goes on from there.
            ssize_t n = write(c.in[1], input.data() + written, input.size() - written);
            if (n > 0)
                written += static_cast<std::size_t>(n);
            else
                close_fd(c.in[1]);
        }
    }
}

void close_channels(Channels &c)
{
    for (int *fd : {&c.in[0], &c.in[1], &c.out[0], &c.out[1], &c.err[0], &c.err[1], &c.stdin_file, &c.stdout_file})
        close_fd(*fd);
}

// Waits until the process has really ended, which may be later than the closing of its outputs. An
// interrupted wait is repeated.
int reap(pid_t pid)
{
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    return exit_code(wait_status);
}

}  // namespace

RunResult run(const std::vector<std::string> &argv, const RunOptions &options)
{
    RunResult result;
    Channels channels;
    ExecPlan plan;
    // Allocates memory and reads the environment, so it has to come before the fork.
    make_plan(plan, argv, options);
    pid_t pid = open_channels(channels, options) ? start_child(plan, options, channels) : -1;
    if (pid > 0)
        exchange(channels, options, pid, result);
    // Before reaping: a child that closed its outputs but still reads standard input needs this
    // end of file to finish, or reap() would wait on it.
    close_channels(channels);
    if (pid > 0)
        result.status = reap(pid);
    return result;
}

FaultPlan preload_faults(RunOptions &options, const std::string &library, const std::string &folder,
                         const std::map<std::string, std::string> &fault)
{
    FaultPlan plan{folder + "/fault-sentinel", folder + "/fault-report"};
    // Files from an earlier run would make faults_reached() answer for that run.
    std::filesystem::remove(plan.sentinel);
    std::filesystem::remove(plan.report);
    options.preload = {library};
    for (const auto &[name, value] : fault)
        options.env[name] = value;
    options.env["FAULT_SENTINEL"] = plan.sentinel;
    options.env["FAULT_REPORT"] = plan.report;
    return plan;
}

bool faults_reached(const FaultPlan &plan, const std::string &program)
{
    // Checked first because read_file() records a test failure for a missing file, and here that
    // is an ordinary answer.
    if (!file_exists(plan.sentinel))
        return false;
    std::istringstream loaded(read_file(plan.sentinel));
    const std::string name = std::filesystem::path(program).filename().string();
    for (std::string line; std::getline(loaded, line);) {
        // The sentinel is read as one program name per line and compared whole, so /x/showplain
        // matches the line showplain and not showplain2.
        if (line == name)
            return true;
    }
    return false;
}

Pty::~Pty()
{
    // Killing comes before waiting, or the wait could last as long as the program. It is also done
    // after wait_exit() has reaped the leader, for children still left in the group.
    kill_group(group);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    if (master >= 0)
        close(master);
}

bool start_pty(Pty &pty, const std::vector<std::string> &argv, const RunOptions &options)
{
    winsize size{};
    size.ws_row = 40;
    size.ws_col = 120;
    ExecPlan plan;
    make_plan(plan, argv, options);
    // forkpty makes the terminal the child's descriptors 0, 1 and 2, so the redirections in the
    // options play no part here.
    pty.pid = forkpty(&pty.master, nullptr, nullptr, &size);
    if (pty.pid < 0) {
        ADD_FAILURE() << "forkpty: " << strerror(errno);
        return false;
    }
    pty.group = pty.pid;  // forkpty's child leads a new session, and so its own group
    if (pty.pid == 0)
        exec_child(plan);
    return true;
}

namespace {

// One read of what the terminal has for us, waiting at most `timeout`; false at its end.
bool read_some(Pty &pty, std::chrono::milliseconds timeout)
{
    pollfd fd = {pty.master, POLLIN, 0};
    // Silence until the timeout returns true, meaning that the terminal is still open; callers
    // keep their own deadlines.
    if (poll(&fd, 1, static_cast<int>(timeout.count())) <= 0)
        return true;
    char buffer[4096];
    ssize_t n = read(pty.master, buffer, sizeof buffer);
    if (n <= 0)
        return false;  // EIO once the program and all its children have let go of the terminal
    for (ssize_t i = 0; i < n; ++i) {
        // The terminal turns "\n" into "\r\n", and this turns it back. Looking at the end of the
        // collected output, not of the buffer, joins a pair split between two reads. A lone '\r'
        // stays.
        if (buffer[i] == '\n' && !pty.output.empty() && pty.output.back() == '\r')
            pty.output.back() = '\n';
        else
            pty.output.push_back(buffer[i]);
    }
    return true;
}

}  // namespace

bool expect(Pty &pty, const std::string &text, std::chrono::milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    for (;;) {
        std::size_t found = pty.output.find(text, pty.mark);
        if (found != std::string::npos) {
            // Later calls search after this point, so the same text expected twice has to appear
            // twice.
            pty.mark = found + text.size();
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !read_some(pty, std::min(left, std::chrono::milliseconds(100))))
            return pty.output.find(text, pty.mark) != std::string::npos;
    }
}

void send(Pty &pty, const std::string &text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(pty.master, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

// Collects output for the given time in total; new output does not extend it.
void drain(Pty &pty, std::chrono::milliseconds quiet)
{
    auto deadline = Clock::now() + quiet;
    while (Clock::now() < deadline && read_some(pty, 20ms)) {
    }
}

int wait_exit(Pty &pty, std::chrono::milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        // Reading while waiting keeps a program with much output from blocking on a full terminal
        // and so never ending.
        bool open = read_some(pty, 20ms);
        int wait_status = 0;
        if (waitpid(pty.pid, &wait_status, WNOHANG) == pty.pid) {
            // The reaped number may go to a new process, so ~Pty() must not wait for it. The group
            // is kept apart for the final kill.
            pty.pid = -1;
            // Picks up what was written just before the end and stops when nothing is ready.
            // Surviving children could write on without end, hence the bound of 16 MiB.
            while (open && read_some(pty, 50ms) && pty.output.size() < (1u << 24)) {
                pollfd fd = {pty.master, POLLIN, 0};
                if (poll(&fd, 1, 0) <= 0)
                    break;
            }
            return exit_code(wait_status);
        }
    }
    // Time is up and the program still runs; ~Pty() will end it.
    return -1;
}

// Counts matches that do not overlap: "aa" is found once in "aaa". The needle must not be empty,
// since the search advances by its length.
std::size_t count_of(const std::string &haystack, const std::string &needle)
{
    std::size_t count = 0;
    for (std::size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + needle.size()))
        ++count;
    return count;
}
