// Stand-in for the web browser, for machines without one. Put it on PATH under the name
// "firefox". It appends a record of its arguments to $FAKE_FIREFOX_LOG:
//   pid=N
//   arg=<argument>     (one line per argument after argument 0)
// then waits until the file $FAKE_FIREFOX_WAIT_FOR exists (at most 60 s), if that is set
// and no argument begins with "quick:", and ends with the exit code $FAKE_FIREFOX_EXIT
// (default 0). With FAKE_FIREFOX_KEEP_ON_TERM set, a SIGTERM does not end it: it appends
// "term" to the log and goes on waiting. With FAKE_FIREFOX_ACT_WHEN set, it first waits
// until that file exists (at most 60 s), then touches the terminal as $FAKE_FIREFOX_ACT says,
// and appends "acted" to the log once that call has returned:
//   stderr   writes a line to standard error
//   modes    sets the terminal's modes (to those it has)
//   read     reads the terminal, without waiting for a key
// Before all that, it may leave
// the terminal it shares with whoever started it changed, as some browsers do:
//   FAKE_FIREFOX_NONBLOCK=1          standard input non-blocking
//   FAKE_FIREFOX_TERMINAL=modes      no echo, no line editing
//   FAKE_FIREFOX_TERMINAL=foreground a process group of its own in the terminal's foreground
#include <cstdlib>
#include <fcntl.h>
#include <csignal>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

const char *log_path = nullptr;

void append_to_log(const char *text, std::size_t size)
{
    // One write on an O_APPEND file: records of browsers running at once never interleave.
    int fd = open(log_path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0 && write(fd, text, size) == static_cast<ssize_t>(size))
        close(fd);
    else
        _exit(99);
}

extern "C" void note_term(int)
{
    append_to_log("term\n", 5);
}

void change_terminal(const std::string &how)
{
    if (how == "modes") {
        termios modes{};
        tcgetattr(STDIN_FILENO, &modes);
        modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &modes);
    } else if (how == "foreground") {
        signal(SIGTTOU, SIG_IGN);
        setpgid(0, 0);
        tcsetpgrp(STDIN_FILENO, getpgrp());
    }
}

void wait_for_file(const char *path)
{
    for (int waited = 0; waited < 6000 && access(path, F_OK) != 0; ++waited)
        usleep(10000);
}

// Uses the terminal as a program that knows nothing of job control might, in the background.
void act_on_terminal(const std::string &how)
{
    if (how == "stderr") {
        const char line[] = "fake firefox: a warning\n";
        if (write(STDERR_FILENO, line, sizeof line - 1) < 0)
            _exit(98);
    } else if (how == "modes") {
        termios modes{};
        tcgetattr(STDIN_FILENO, &modes);
        tcsetattr(STDIN_FILENO, TCSANOW, &modes);
    } else if (how == "read") {
        // A description of its own, so that not waiting changes nothing for the others.
        int fd = open("/dev/tty", O_RDONLY | O_NONBLOCK);
        char c = 0;
        if (fd >= 0 && read(fd, &c, 1) < 0) {
        }
        close(fd);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (std::getenv("FAKE_FIREFOX_NONBLOCK"))
        fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    if (const char *how = std::getenv("FAKE_FIREFOX_TERMINAL"))
        change_terminal(how);
    bool quick = false;
    log_path = std::getenv("FAKE_FIREFOX_LOG");
    if (log_path) {
        std::string record = "pid=" + std::to_string(getpid()) + "\n";
        for (int i = 1; i < argc; ++i) {
            record += std::string("arg=") + argv[i] + "\n";
            quick = quick || std::string(argv[i]).starts_with("quick:");
        }
        append_to_log(record.data(), record.size());
        if (std::getenv("FAKE_FIREFOX_KEEP_ON_TERM"))
            signal(SIGTERM, note_term);
    }
    if (const char *when = std::getenv("FAKE_FIREFOX_ACT_WHEN"); when && log_path) {
        wait_for_file(when);
        const char *how = std::getenv("FAKE_FIREFOX_ACT");
        act_on_terminal(how ? how : "");
        append_to_log("acted\n", 6);
    }
    const char *release = std::getenv("FAKE_FIREFOX_WAIT_FOR");
    if (release && !quick)
        wait_for_file(release);
    const char *code = std::getenv("FAKE_FIREFOX_EXIT");
    return code ? std::atoi(code) : 0;
}
