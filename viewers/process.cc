#include "process.h"

#include "report.h"

#include <bit>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/auxv.h>
#include <sys/wait.h>
#include <unistd.h>

void FileDescriptor::close_now()
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

int FileDescriptor::release()
{
    int kept = fd;
    fd = -1;
    return kept;
}

pid_t start_child()
{
    std::signal(SIGCHLD, SIG_DFL);
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid < 0)
        report_error("Erro no fork", errno);
    return pid;
}

int wait_for_child(pid_t pid, ChildEnd &end)
{
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0) {
        if (errno != EINTR)
            return errno;
    }
    end = WIFSIGNALED(wait_status) ? ChildEnd{.killed_by = WTERMSIG(wait_status)}
                                   : ChildEnd{.exit_status = WEXITSTATUS(wait_status)};
    return 0;
}

int exit_code_of(ChildEnd end)
{
    return end.killed_by != 0 ? 128 + end.killed_by : end.exit_status;
}

namespace {

// This program's own executable, as /proc tells it.
int read_own_link(std::string &self)
{
    // The link is as long as the path; grow the buffer until the whole of it fits.
    self.assign(256, '\0');
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", self.data(), self.size());
        if (length < 0)
            return errno;
        if (static_cast<std::size_t>(length) < self.size()) {
            self.resize(static_cast<std::size_t>(length));
            return 0;
        }
        self.resize(self.size() * 2);
    }
}

// The path that this program was started by, which the kernel hands every program whatever
// argv[0] says, with its links followed. A relative one is taken from the current folder,
// which is still the starting one: the viewers never change it.
bool read_started_path(std::string &self)
{
    // The kernel's auxiliary vector holds every entry as a number, a pointer's among them.
    const auto *started = std::bit_cast<const char *>(getauxval(AT_EXECFN));
    if (started == nullptr)
        return false;
    self.assign(PATH_MAX, '\0');
    if (realpath(started, self.data()) == nullptr)
        return false;
    self.resize(std::strlen(self.c_str()));
    return true;
}

}  // namespace

int sibling_path(std::string_view name, std::string &path)
{
    std::string self;
    int error = read_own_link(self);
    // Only where /proc is not mounted (a container, a chroot, an early-boot shell): a link
    // that is there but cannot be read keeps its own report.
    if (error == ENOENT && read_started_path(self))
        error = 0;
    if (error != 0)
        return error;
    path = self.substr(0, self.rfind('/') + 1).append(name);
    return 0;
}

void exec_sibling(std::string_view name, const std::string &argument, std::string_view exec_text)
{
    std::string path;
    if (int error = sibling_path(name, path)) {
        report_error("Falha ao ler /proc/self/exe", error);
        return;
    }
    execl(path.c_str(), path.c_str(), argument.c_str(), nullptr);
    report_error(exec_text, errno);
}
