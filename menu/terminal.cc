#include "terminal.h"

#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace {

bool remembered = false;
bool was_foreground = false;
termios modes_at_start{};

bool same_modes(const termios &a, const termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag;
}

}  // namespace

void remember_terminal()
{
    remembered = tcgetattr(STDIN_FILENO, &modes_at_start) == 0;
    was_foreground = remembered && tcgetpgrp(STDIN_FILENO) == getpgrp();
}

void take_back_terminal()
{
    if (!remembered)
        return;
    if (was_foreground && tcgetpgrp(STDIN_FILENO) != getpgrp()) {
        // From the background, tcsetpgrp would stop us with SIGTTOU: block it for the call.
        sigset_t ttou;
        sigset_t before;
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        sigprocmask(SIG_BLOCK, &ttou, &before);
        tcsetpgrp(STDIN_FILENO, getpgrp());
        sigprocmask(SIG_SETMASK, &before, nullptr);
    }
    termios now{};
    if (tcgetpgrp(STDIN_FILENO) == getpgrp() && tcgetattr(STDIN_FILENO, &now) == 0 &&
        !same_modes(now, modes_at_start))
        tcsetattr(STDIN_FILENO, TCSADRAIN, &modes_at_start);
}
