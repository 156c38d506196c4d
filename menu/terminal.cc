#include "terminal.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

bool controlled = false;
termios modes_at_start{};

bool same_modes(const termios &a, const termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag;
}

sigset_t ttou_alone()
{
    sigset_t ttou;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    return ttou;
}

// Blocks SIGTTOU for as long as it lives: the menu changes the terminal's foreground group
// and modes also while its own group is not the foreground one, which would stop it.
struct TtouBlocked {
    sigset_t before{};
    TtouBlocked()
    {
        const sigset_t ttou = ttou_alone();
        sigprocmask(SIG_BLOCK, &ttou, &before);
    }
    ~TtouBlocked() { sigprocmask(SIG_SETMASK, &before, nullptr); }
    TtouBlocked(const TtouBlocked &) = delete;
    TtouBlocked &operator=(const TtouBlocked &) = delete;
};

// SIGTTOU with its default action and unblocked while it lives, whatever the caller gave us:
// then the kernel stops a background group that touches the terminal, as it must here.
struct TtouStops {
    struct sigaction before_action {};
    sigset_t before_mask{};
    TtouStops()
    {
        struct sigaction stop {};
        stop.sa_handler = SIG_DFL;
        sigemptyset(&stop.sa_mask);
        sigaction(SIGTTOU, &stop, &before_action);
        const sigset_t ttou = ttou_alone();
        sigprocmask(SIG_UNBLOCK, &ttou, &before_mask);
    }
    ~TtouStops()
    {
        sigprocmask(SIG_SETMASK, &before_mask, nullptr);
        sigaction(SIGTTOU, &before_action, nullptr);
    }
    TtouStops(const TtouStops &) = delete;
    TtouStops &operator=(const TtouStops &) = delete;
};

// The dispositions of SIGTTOU and SIGTTIN that the menu was given, while it ignores them.
struct sigaction ttou_given {};
struct sigaction ttin_given {};

// Waits until the menu's group is the terminal's foreground group. tcdrain counts for the
// kernel as a change of the terminal: from the background it stops the whole group with
// SIGTTOU until the user's shell brings it forward (`fg`), and then changes nothing; for an
// orphaned group, which no shell can bring forward, it fails with EIO. False then, or when
// standard input is not the menu's controlling terminal.
bool wait_for_foreground()
{
    TtouStops stops;
    for (;;) {
        pid_t foreground = tcgetpgrp(STDIN_FILENO);
        if (foreground < 0)
            return false;
        if (foreground == getpgrp())
            return true;
        if (tcdrain(STDIN_FILENO) < 0 && errno != EINTR)
            return false;
    }
}

}  // namespace

void take_control_of_terminal()
{
    // Modes noted in the background would be whatever the shell's line editor had set.
    controlled = isatty(STDIN_FILENO) && wait_for_foreground() && tcgetattr(STDIN_FILENO, &modes_at_start) == 0;
}

bool have_terminal()
{
    return controlled;
}

void lead_foreground_group()
{
    setpgid(0, 0);
    TtouBlocked blocked;  // the child may already be outside the foreground
    tcsetpgrp(STDIN_FILENO, getpgrp());
}

termios modes_to_give_back()
{
    termios now{};
    if (!controlled || tcgetattr(STDIN_FILENO, &now) != 0)
        return modes_at_start;
    return now;
}

void hand_terminal_to(pid_t group, const termios &modes)
{
    TtouBlocked blocked;
    tcsetpgrp(STDIN_FILENO, group);
    tcsetattr(STDIN_FILENO, TCSADRAIN, &modes);
}

int take_terminal_back(const termios &before, termios *stopped_modes)
{
    TtouBlocked blocked;
    int error = tcsetpgrp(STDIN_FILENO, getpgrp()) == 0 ? 0 : errno;
    if (stopped_modes && tcgetattr(STDIN_FILENO, stopped_modes) != 0)
        *stopped_modes = before;
    if (tcsetattr(STDIN_FILENO, TCSADRAIN, &before) != 0 && error == 0)
        error = errno;
    return error;
}

void restore_terminal()
{
    if (!controlled)
        return;
    if (tcgetpgrp(STDIN_FILENO) != getpgrp()) {
        TtouBlocked blocked;
        tcsetpgrp(STDIN_FILENO, getpgrp());
    }
    termios now{};
    if (tcgetpgrp(STDIN_FILENO) == getpgrp() && tcgetattr(STDIN_FILENO, &now) == 0 &&
        !same_modes(now, modes_at_start))
        tcsetattr(STDIN_FILENO, TCSADRAIN, &modes_at_start);
}

void ignore_terminal_stops()
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGTTOU, &ignore, &ttou_given);
    sigaction(SIGTTIN, &ignore, &ttin_given);
}

void give_back_terminal_stops()
{
    sigaction(SIGTTOU, &ttou_given, nullptr);
    sigaction(SIGTTIN, &ttin_given, nullptr);
}
