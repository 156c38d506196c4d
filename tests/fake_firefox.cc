// Stand-in for the web browser, for machines without one. Put it on PATH under the name
// "firefox". It appends a record of its arguments to $FAKE_FIREFOX_LOG:
//   pid=N
//   arg=<argument>     (one line per argument after argument 0)
// then waits until the file $FAKE_FIREFOX_WAIT_FOR exists (at most 60 s), if that is set,
// and ends with the exit code $FAKE_FIREFOX_EXIT (default 0). Before all that, it may leave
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

}  // namespace

int main(int argc, char **argv)
{
    if (std::getenv("FAKE_FIREFOX_NONBLOCK"))
        fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    if (const char *how = std::getenv("FAKE_FIREFOX_TERMINAL"))
        change_terminal(how);
    if (const char *log = std::getenv("FAKE_FIREFOX_LOG")) {
        std::string record = "pid=" + std::to_string(getpid()) + "\n";
        for (int i = 1; i < argc; ++i)
            record += std::string("arg=") + argv[i] + "\n";
        // One write on an O_APPEND file: records of browsers running at once never interleave.
        int fd = open(log, O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd < 0 || write(fd, record.data(), record.size()) != static_cast<ssize_t>(record.size()))
            return 99;
        close(fd);
    }
    if (const char *release = std::getenv("FAKE_FIREFOX_WAIT_FOR")) {
        for (int waited = 0; waited < 6000 && access(release, F_OK) != 0; ++waited)
            usleep(10000);
    }
    const char *code = std::getenv("FAKE_FIREFOX_EXIT");
    return code ? std::atoi(code) : 0;
}
