/*
 * Turns the text files under /proc into values that tests can compare. One helper reads a whole
 * file and gives an empty string when it cannot be opened; two more cut out a signal mask or the
 * fields of the stat line, and the public functions parse what is left. Nothing is kept between
 * calls, so two questions about one pid may be answered at different moments, or about different
 * processes if the pid was reused.
 */
#include "proc.h"

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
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

// A signal set line of /proc/PID/status ("SigIgn", "SigBlk"), as its bit mask.
unsigned long long signal_set_of(pid_t pid, const std::string &name)
{
    std::string status = read_proc_file("/proc/" + std::to_string(pid) + "/status");
    // The newline and colon tie the match to a whole field name at the start of a line.
    std::size_t at = status.find("\n" + name + ":");
    if (at == std::string::npos) {
        ADD_FAILURE() << "no " << name << " for process " << pid;
        return 0;
    }
    // The 2 skips that newline and the colon; stoull passes over the blanks and stops at the
    // line's end, so a mask ending in 0002 gives 2, which is signal 2 alone.
    return std::stoull(status.substr(at + name.size() + 2), nullptr, 16);
}

// The fields of /proc/PID/stat after the process's name, from the state on; empty when it is gone.
std::string stat_fields(pid_t pid)
{
    std::string stat = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    // The name in parentheses may hold blanks and parentheses itself: the fields follow its last ')'.
    std::size_t name_end = stat.rfind(')');
    return name_end == std::string::npos ? std::string() : stat.substr(name_end + 1);
}

}  // namespace

bool read_process_stat(pid_t pid, char &state, pid_t &parent)
{
    std::string fields = stat_fields(pid);
    int ppid = 0;
    // The leading blank in the format matters, as %c would otherwise take the space after the
    // name. Empty text from a vanished process matches nothing and fails here too.
    if (std::sscanf(fields.c_str(), " %c %d", &state, &ppid) != 2)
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
    return signal_set_of(pid, "SigIgn");
}

unsigned long long blocked_signals_of(pid_t pid)
{
    return signal_set_of(pid, "SigBlk");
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

unsigned long long process_start_time(pid_t pid)
{
    std::string fields = stat_fields(pid);
    // Starred conversions are not counted, so a full match returns 1, not 20.
    unsigned long long start = 0;
    // The start time is the 20th field from the state on (field 22 of proc(5)).
    if (std::sscanf(fields.c_str(), " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                    &start) != 1)
        return 0;
    return start;
}

std::vector<pid_t> process_ids()
{
    std::vector<pid_t> pids;
    DIR *proc = opendir("/proc");
    if (!proc) {
        ADD_FAILURE() << "opendir /proc: " << std::strerror(errno);
        return pids;
    }
    while (dirent *entry = readdir(proc)) {
        if (std::isdigit(static_cast<unsigned char>(entry->d_name[0])))
            pids.push_back(std::atoi(entry->d_name));
    }
    closedir(proc);
    return pids;
}

bool environment_holds(pid_t pid, const std::string &entry)
{
    std::string environment = read_proc_file("/proc/" + std::to_string(pid) + "/environ");
    const std::string nul(1, '\0');
    // Entries end in NUL; the one put in front lets the first entry match like the others. HOME=/a
    // thus matches neither HOME=/ab nor XHOME=/a.
    return (nul + environment).find(nul + entry + nul) != std::string::npos;
}
