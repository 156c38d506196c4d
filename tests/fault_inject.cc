// Test-only, for LD_PRELOAD: makes chosen C library calls fail on demand.
//   FAULT_CALL      the call to fail: fork, pipe or pipe2
//   FAULT_AFTER     how many calls succeed first (default 0)
//   FAULT_TIMES     how many calls then fail (default: all that follow)
//   FAULT_SENTINEL  a file created when the library is loaded, so that a test can tell a
//                   preload that did not take from a program that did not fail
// The library takes itself out of LD_PRELOAD at load: only the program started with it is
// affected, not the shell behind system() or the programs it starts.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char *fault_call = "";
long calls_before_failing = 0;
long failures_left = -1;  // -1: no end

__attribute__((constructor)) void load_fault_settings()
{
    if (const char *call = std::getenv("FAULT_CALL"))
        fault_call = call;
    if (const char *after = std::getenv("FAULT_AFTER"))
        calls_before_failing = std::atol(after);
    if (const char *times = std::getenv("FAULT_TIMES"))
        failures_left = std::atol(times);
    if (const char *sentinel = std::getenv("FAULT_SENTINEL")) {
        int fd = open(sentinel, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            close(fd);
    }
    unsetenv("LD_PRELOAD");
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

extern "C" int pipe2(int ends[2], int flags)
{
    if (should_fail("pipe2")) {
        errno = EMFILE;
        return -1;
    }
    static auto *real_pipe2 = next_definition<int(int[2], int)>("pipe2");
    return real_pipe2(ends, flags);
}
