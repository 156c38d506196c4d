// Stand-in for the user's editor and shell, for the menu's tests. It shows the prompt
// "fake N> " (N counts the prompts) and reads commands, one a line, from the terminal:
//   record       appends a record to $FAKE_JOB_LOG, one line of key=value words:
//                name (argument 0's file name), args ([a][b]...), pid, pgid, fg (the
//                terminal's foreground group), echo, icanon and tostop (0 or 1), mask (1 when any
//                signal is blocked), sigint (default or ignored)
//   raw          turns the terminal's echo and line editing off (^C and ^Z still work)
//   spawn        starts a child that stays in the background, in this process group,
//                until killed; appends "child=PID" to the log
//   stop         stops its own process group (SIGTSTP), as a program's own ^Z key does
//   exit N       ends with exit code N
// and ends with 0 at the end of input. With FAKE_JOB_IGNORE_TERM set it ignores SIGTERM; with
// FAKE_JOB_RAW set it turns the terminal's echo and line editing off as it starts, as an
// editor does; with FAKE_JOB_RUN_FIRST=PROGRAM it first runs PROGRAM as a shell runs a job,
// in a group of its own that it gives the terminal, and waits for it ("Stopped PROGRAM" on
// the terminal and "stopped" in the log when it stops instead of ending).
// Each start appends "started pid=PID" to the log first, so that a test can tell that it ran.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

void append_to_log(const std::string &line)
{
    const char *log = std::getenv("FAKE_JOB_LOG");
    if (!log)
        return;
    int fd = open(log, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0)
        return;
    std::string record = line + "\n";
    if (write(fd, record.data(), record.size()) < 0)
        std::perror("fake_job: log");
    close(fd);
}

std::string record(int argc, char **argv)
{
    std::string name = argv[0];
    std::string line = "name=" + name.substr(name.rfind('/') + 1) + " args=";
    for (int i = 1; i < argc; ++i)
        line += std::string("[") + argv[i] + "]";
    termios modes{};
    tcgetattr(STDIN_FILENO, &modes);
    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    bool blocked = false;
    for (int signal = 1; signal < NSIG; ++signal)
        blocked = blocked || sigismember(&mask, signal) == 1;
    struct sigaction interrupt {};
    sigaction(SIGINT, nullptr, &interrupt);
    line += " pid=" + std::to_string(getpid()) + " pgid=" + std::to_string(getpgrp()) +
            " fg=" + std::to_string(tcgetpgrp(STDIN_FILENO)) +
            " echo=" + ((modes.c_lflag & ECHO) != 0 ? "1" : "0") +
            " icanon=" + ((modes.c_lflag & ICANON) != 0 ? "1" : "0") +
            " tostop=" + ((modes.c_lflag & TOSTOP) != 0 ? "1" : "0") + " mask=" + (blocked ? "1" : "0") +
            " sigint=" + (interrupt.sa_handler == SIG_IGN ? "ignored" : "default");
    return line;
}

void make_raw()
{
    termios modes{};
    tcgetattr(STDIN_FILENO, &modes);
    modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    modes.c_cc[VMIN] = 1;  // a read waits for a key, whatever the terminal had
    modes.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &modes);
}

// The terminal's foreground group to `group`, from whichever group this process is in.
void give_terminal_to(pid_t group)
{
    signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(STDIN_FILENO, group);
    signal(SIGTTOU, SIG_DFL);
}

void run_as_a_job(const char *program)
{
    pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        give_terminal_to(getpid());
        execlp(program, program, static_cast<char *>(nullptr));
        _exit(127);
    }
    setpgid(child, child);
    int status = 0;
    while (waitpid(child, &status, WUNTRACED) < 0 && errno == EINTR) {
    }
    give_terminal_to(getpgrp());
    if (WIFSTOPPED(status)) {
        std::printf("Stopped %s\n", program);
        append_to_log("stopped");
        kill(child, SIGKILL);
    }
}

// One line from the terminal, in either mode; false at the end of input.
bool read_command(std::string &line)
{
    line.clear();
    char c = 0;
    for (;;) {
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n <= 0)
            return !line.empty();
        if (c == '\n' || c == '\r')
            return true;
        line.push_back(c);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);  // ^\ ends it without leaving a core file behind
    append_to_log("started pid=" + std::to_string(getpid()));
    if (std::getenv("FAKE_JOB_IGNORE_TERM"))
        signal(SIGTERM, SIG_IGN);
    if (const char *program = std::getenv("FAKE_JOB_RUN_FIRST"))
        run_as_a_job(program);
    if (std::getenv("FAKE_JOB_RAW"))
        make_raw();
    std::string line;
    for (int prompt = 1;; ++prompt) {
        std::printf("fake %d> ", prompt);
        std::fflush(stdout);
        if (!read_command(line))
            return 0;
        if (line == "record") {
            append_to_log(record(argc, argv));
        } else if (line == "raw") {
            make_raw();
        } else if (line == "spawn") {
            pid_t child = fork();
            if (child == 0) {
                alarm(120);
                pause();
                _exit(0);
            }
            append_to_log("child=" + std::to_string(child));
        } else if (line == "stop") {
            kill(0, SIGTSTP);
        } else if (line.starts_with("exit ")) {
            return std::atoi(line.c_str() + 5);
        }
    }
}
