// Test-only, for LD_PRELOAD: makes chosen C library calls fail on demand, and tells what a
// program left behind at its exit.
//   FAULT_CALL      the call to fail: fork (EAGAIN), pipe (EMFILE), dup2 (EMFILE), flock
//                   (ENOLCK, as on a file system without locks), write (moves nothing and
//                   returns 0; with FAULT_CHUNK, a short write of at most that many bytes;
//                   with FAULT_ERRNO=EINTR, interrupted before it moved anything), or free
//                   (frees, then changes errno, as POSIX allows it to)
//                   sendfile or splice (fail with FAULT_ERRNO)
//   FAULT_ERRNO     the error of a failing sendfile or splice: EINVAL (default), ENOSYS,
//                   EXDEV, EIO or EINTR; or 0: it moves nothing and returns 0, as some /proc files do
//   FAULT_CHUNK     the most that one sendfile or splice moves, in bytes, so that a copy in
//                   the kernel can stop half-way (default: no limit)
//   FAULT_AFTER     how many calls succeed first (default 0)
//   FAULT_TIMES     how many calls then fail (default: all that follow)
//   FAULT_DELAY_OTHER_GROUP  milliseconds to wait before each setpgid or tcsetpgrp that is
//                   about another process group than the caller's (a parent's setpgid for
//                   its child, a hand-over of the terminal to a job), as a loaded machine
//                   may hold a parent back after fork while its child runs on
//   FAULT_SENTINEL  a file that gets a line with the program's file name when the library is
//                   loaded, so that a test can tell a preload that did not take (or that
//                   reached only a program started by the one under test) from a program
//                   that did not fail
//   FAULT_REPORT    a file that gets, at the program's normal exit, a line "fd N" for each
//                   descriptor opened since it started and still open, and "child PID" for
//                   each child not yet reaped
// The library takes itself out of LD_PRELOAD at load: only the program started with it is
// affected, not the shell behind system() or the programs it starts.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/select.h>
#include <sys/sendfile.h>
#include <sys/syscall.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

const char *fault_call = "";
long calls_before_failing = 0;
long failures_left = -1;  // -1: no end
const char *report_path = nullptr;
int kernel_copy_error = EINVAL;
size_t kernel_copy_chunk = 0;  // 0: no limit
fd_set open_at_start;
long other_group_delay_ms = 0;

// The descriptors open now, but the one that lists them.
void open_descriptors(fd_set &open)
{
    FD_ZERO(&open);
    DIR *entries = opendir("/proc/self/fd");
    if (!entries)
        return;
    while (dirent *entry = readdir(entries)) {
        int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] != '.' && fd != dirfd(entries) && fd < FD_SETSIZE)
            FD_SET(fd, &open);
    }
    closedir(entries);
}

int error_number(const std::string &name)
{
    if (name == "0")
        return 0;
    if (name == "ENOSYS")
        return ENOSYS;
    if (name == "EXDEV")
        return EXDEV;
    if (name == "EIO")
        return EIO;
    if (name == "EINTR")
        return EINTR;
    return EINVAL;
}

// Adds this program's file name to the sentinel: the library may be loaded into a program that
// the one under test started (a dynamic gzip under a static showpacked), and that alone must
// not pass for the program under test.
void sign_sentinel(const char *sentinel)
{
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string line = length > 0 ? std::string(self, static_cast<std::size_t>(length)) : "?";
    line = line.substr(line.rfind('/') + 1) + "\n";
    int fd = open(sentinel, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    [[maybe_unused]] ssize_t ignored = syscall(SYS_write, fd, line.data(), line.size());
    close(fd);
}

__attribute__((constructor)) void load_fault_settings()
{
    if (const char *call = std::getenv("FAULT_CALL"))
        fault_call = call;
    if (const char *after = std::getenv("FAULT_AFTER"))
        calls_before_failing = std::atol(after);
    if (const char *times = std::getenv("FAULT_TIMES"))
        failures_left = std::atol(times);
    if (const char *sentinel = std::getenv("FAULT_SENTINEL"))
        sign_sentinel(sentinel);
    report_path = std::getenv("FAULT_REPORT");
    if (const char *error = std::getenv("FAULT_ERRNO"))
        kernel_copy_error = error_number(error);
    if (const char *chunk = std::getenv("FAULT_CHUNK"))
        kernel_copy_chunk = std::strtoul(chunk, nullptr, 10);
    if (const char *delay = std::getenv("FAULT_DELAY_OTHER_GROUP"))
        other_group_delay_ms = std::atol(delay);
    open_descriptors(open_at_start);
    unsetenv("LD_PRELOAD");
}

void list_new_descriptors(std::string &report)
{
    fd_set open_now;
    open_descriptors(open_now);
    for (int fd = 0; fd < FD_SETSIZE; ++fd) {
        if (FD_ISSET(fd, &open_now) && !FD_ISSET(fd, &open_at_start))
            report.append("fd ").append(std::to_string(fd)).append("\n");
    }
}

void list_children(std::string &report)
{
    std::string path = "/proc/self/task/" + std::to_string(getpid()) + "/children";
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    buffer[n > 0 ? n : 0] = '\0';
    for (char *pid = std::strtok(buffer, " \n"); pid; pid = std::strtok(nullptr, " \n"))
        report.append("child ").append(pid).append("\n");
}

__attribute__((destructor)) void write_report()
{
    if (!report_path)
        return;
    std::string report;
    list_new_descriptors(report);
    list_children(report);
    int fd = open(report_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // The real write, not the one below, which may be set to fail.
    [[maybe_unused]] ssize_t ignored = syscall(SYS_write, fd, report.data(), report.size());
    close(fd);
}

bool should_fail(const char *call)
{
    if (std::strcmp(call, fault_call) != 0)
        return false;
    if (calls_before_failing > 0) {
        --calls_before_failing;
        return false;
    }
    if (failures_left == 0)
        return false;
    if (failures_left > 0)
        --failures_left;
    return true;
}

template <typename Function>
Function *next_definition(const char *name)
{
    return reinterpret_cast<Function *>(dlsym(RTLD_NEXT, name));
}

// At most FAULT_CHUNK of `count`, when it is set.
size_t limited(size_t count)
{
    return kernel_copy_chunk > 0 && count > kernel_copy_chunk ? kernel_copy_chunk : count;
}

// Holds the caller back when the call is about another process group; errno is kept.
void delay_when(bool other_group)
{
    if (!other_group || other_group_delay_ms <= 0)
        return;
    int saved = errno;
    timespec left{other_group_delay_ms / 1000, other_group_delay_ms % 1000 * 1000000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    errno = saved;
}

using FreeFunction = void(void *);
FreeFunction *real_free = nullptr;
bool finding_free = false;

}  // namespace

extern "C" pid_t fork()
{
    if (should_fail("fork")) {
        errno = EAGAIN;
        return -1;
    }
    static auto *real_fork = next_definition<pid_t()>("fork");
    return real_fork();
}

extern "C" int pipe(int ends[2])
{
    if (should_fail("pipe")) {
        errno = EMFILE;
        return -1;
    }
    static auto *real_pipe = next_definition<int(int[2])>("pipe");
    return real_pipe(ends);
}

extern "C" int dup2(int from, int to)
{
    if (should_fail("dup2")) {
        errno = EMFILE;
        return -1;
    }
    static auto *real_dup2 = next_definition<int(int, int)>("dup2");
    return real_dup2(from, to);
}

extern "C" int flock(int fd, int operation)
{
    if (should_fail("flock")) {
        errno = ENOLCK;
        return -1;
    }
    static auto *real_flock = next_definition<int(int, int)>("flock");
    return real_flock(fd, operation);
}

extern "C" ssize_t write(int fd, const void *data, size_t size)
{
    static auto *real_write = next_definition<ssize_t(int, const void *, size_t)>("write");
    if (!should_fail("write"))
        return real_write(fd, data, size);
    if (kernel_copy_chunk > 0)
        return real_write(fd, data, limited(size));
    if (kernel_copy_error == EINTR) {
        errno = EINTR;
        return -1;
    }
    return 0;
}

extern "C" void free(void *pointer)
{
    if (!real_free) {
        if (finding_free)
            return;  // a free inside dlsym itself: a few bytes leaked, once
        finding_free = true;
        real_free = next_definition<FreeFunction>("free");
        finding_free = false;
    }
    real_free(pointer);
    if (should_fail("free"))
        errno = EDOM;
}

namespace {

// A failing kernel copy: -1 with FAULT_ERRNO, or 0 for FAULT_ERRNO=0.
ssize_t failed_kernel_copy()
{
    if (kernel_copy_error == 0)
        return 0;
    errno = kernel_copy_error;
    return -1;
}

}  // namespace

extern "C" ssize_t sendfile(int out, int in, off_t *offset, size_t count)
{
    if (should_fail("sendfile"))
        return failed_kernel_copy();
    static auto *real_sendfile = next_definition<ssize_t(int, int, off_t *, size_t)>("sendfile");
    return real_sendfile(out, in, offset, limited(count));
}

extern "C" ssize_t splice(int in, loff_t *in_offset, int out, loff_t *out_offset, size_t count, unsigned flags)
{
    if (should_fail("splice"))
        return failed_kernel_copy();
    static auto *real_splice =
        next_definition<ssize_t(int, loff_t *, int, loff_t *, size_t, unsigned)>("splice");
    return real_splice(in, in_offset, out, out_offset, limited(count), flags);
}

extern "C" int setpgid(pid_t pid, pid_t group)
{
    delay_when(pid != 0 && pid != getpid());
    static auto *real_setpgid = next_definition<int(pid_t, pid_t)>("setpgid");
    return real_setpgid(pid, group);
}

extern "C" int tcsetpgrp(int fd, pid_t group)
{
    delay_when(group != getpgrp());
    static auto *real_tcsetpgrp = next_definition<int(int, pid_t)>("tcsetpgrp");
    return real_tcsetpgrp(fd, group);
}
