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
//   work         appends "working" to the log, then works a while without reading the
//                terminal: until the file $FAKE_JOB_RELEASE exists (at most 60 s), stopped
//                and continued as it may be
//   exit N       ends with exit code N
// and ends with 0 at the end of input. With FAKE_JOB_IGNORE_TERM set it ignores SIGTERM; with
// FAKE_JOB_RAW set it turns the terminal's echo and line editing off as it starts, as an
// editor does; with FAKE_JOB_RUN_FIRST=PROGRAM it first runs PROGRAM as a shell runs a job,
// in a group of its own that it gives the terminal, and waits for it ("Stopped PROGRAM" on
// the terminal and "stopped" in the log when it stops instead of ending). With
// FAKE_JOB_REDRAW set, a SIGCONT that comes once its prompt is out draws the prompt again
// from the line's start, as a shell's line editor does; SIGCONT is then blocked but while it
// waits for a key (the record's mask says 1).
// Each start appends "started pid=PID" to the log first, so that a test can tell that it ran.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

bool redraw = false;
volatile std::sig_atomic_t continued = 0;

extern "C" void note_continue(int)
{
    continued = 1;
}

sigset_t sigcont_alone()
{
    sigset_t cont;
    sigemptyset(&cont);
    sigaddset(&cont, SIGCONT);
    return cont;
}

// Blocked but while ppoll waits: a SIGCONT that comes after the prompt, even before the wait
// begins, interrupts the wait. Its stopped process goes on whatever the mask.
void redraw_when_continued()
{
    redraw = true;
    struct sigaction note {};
    note.sa_handler = note_continue;
    sigemptyset(&note.sa_mask);
    sigaction(SIGCONT, &note, nullptr);
    const sigset_t cont = sigcont_alone();
    sigprocmask(SIG_BLOCK, &cont, nullptr);
}

// A SIGCONT that came before the prompt was drawn asks for no second drawing.
void forget_continue()
{
    if (!redraw)
        return;
    const sigset_t cont = sigcont_alone();
    const timespec now{};
    while (sigtimedwait(&cont, nullptr, &now) == SIGCONT) {
    }
    continued = 0;
}

// With redraw set: waits for a key, and draws `prompt` again when a SIGCONT comes first.
void wait_for_key(const std::string &prompt)
{
    if (!redraw)
        return;
    pollfd terminal{STDIN_FILENO, POLLIN, 0};
    sigset_t during;
    sigemptyset(&during);
    while (ppoll(&terminal, 1, nullptr, &during) < 0 && errno == EINTR) {
        if (continued)
            std::printf("\r%s", prompt.c_str());
        std::fflush(stdout);
        continued = 0;
    }
}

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

// Waits until $FAKE_JOB_RELEASE exists, for at most 60 s, never touching the terminal.
void work()
{
    append_to_log("working");
    const char *release = std::getenv("FAKE_JOB_RELEASE");
    for (int waited = 0; release && waited < 6000 && access(release, F_OK) != 0; ++waited)
        usleep(10000);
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
bool read_command(std::string &line, const std::string &prompt)
{
    line.clear();
    char c = 0;
    for (;;) {
        wait_for_key(prompt);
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
    if (std::getenv("FAKE_JOB_REDRAW"))
        redraw_when_continued();
    if (const char *program = std::getenv("FAKE_JOB_RUN_FIRST"))
        run_as_a_job(program);
    if (std::getenv("FAKE_JOB_RAW"))
        make_raw();
    std::string line;
    for (int count = 1;; ++count) {
        const std::string prompt = "fake " + std::to_string(count) + "> ";
        forget_continue();
        std::printf("%s", prompt.c_str());
        std::fflush(stdout);
        if (!read_command(line, prompt))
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
        } else if (line == "work") {
            work();
        } else if (line == "stop") {
            kill(0, SIGTSTP);
        } else if (line.starts_with("exit ")) {
            return std::atoi(line.c_str() + 5);
        }
    }
}
