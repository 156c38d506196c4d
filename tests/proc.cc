#include "proc.h"

#include <cstddef>
#include <cstdio>
#include <fcntl.h>
#include <sstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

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
    if (name_end == std::string::npos || std::sscanf(stat.c_str() + name_end + 1, " %c %d", &state, &ppid) != 2)
        return false;
    parent = ppid;
    return true;
}

char process_state(pid_t pid)
{
    char state = 0;
    pid_t parent = 0;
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
    return std::stoull(status.substr(at + 9), nullptr, 16);
}

std::vector<pid_t> children_of(pid_t pid)
{
    const std::string task = std::to_string(pid);
    std::istringstream listed(read_proc_file("/proc/" + task + "/task/" + task + "/children"));
    std::vector<pid_t> children;
    for (pid_t child = 0; listed >> child;)
        children.push_back(child);
    return children;
}
