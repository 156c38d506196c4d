#include "viewer.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// What one kernel-side call may move at once; far below the ~2 GiB limit of a single call.
constexpr std::size_t kernel_chunk = std::size_t{1} << 30;
constexpr std::size_t copy_buffer_size = std::size_t{256} * 1024;
constexpr int pipe_size = 1 << 20;  // the most an unprivileged process may ask for, by default

// One transfer inside the kernel of at most kernel_chunk bytes: how many moved, 0 at the
// end of the input, -1 with errno set.
using KernelMove = ssize_t (*)(int in, int out);

ssize_t move_by_copy_file_range(int in, int out)
{
    return copy_file_range(in, nullptr, out, nullptr, kernel_chunk, 0);
}

ssize_t move_by_sendfile(int in, int out)
{
    return sendfile(out, in, nullptr, kernel_chunk);
}

ssize_t move_by_splice(int in, int out)
{
    return splice(in, nullptr, out, nullptr, kernel_chunk, SPLICE_F_MOVE | SPLICE_F_MORE);
}

enum class Moved { all, some, none };

Moved move_until_end(KernelMove move, int in, int out)
{
    bool moved = false;
    for (;;) {
        ssize_t n = move(in, out);
        if (n > 0)
            moved = true;
        else if (n == 0)
            return moved ? Moved::all : Moved::none;
        else if (errno != EINTR)
            return moved ? Moved::some : Moved::none;
    }
}

// Moves the bytes without copying them through this process: copy_file_range between
// regular files (a reflink where the file system has them), sendfile from a regular file,
// splice from a pipe. True when it reached the end. False when a call failed, or when the
// first call moved nothing (some /proc and /sys files report no data this way); the
// read/write loop then goes on from wherever this stopped and meets any real error itself.
bool copy_in_kernel(int in, int out)
{
    struct stat in_info {};
    struct stat out_info {};
    if (fstat(in, &in_info) < 0 || fstat(out, &out_info) < 0)
        return false;
    if (S_ISFIFO(in_info.st_mode))
        return move_until_end(move_by_splice, in, out) == Moved::all;
    if (!S_ISREG(in_info.st_mode))
        return false;
    // A larger pipe means fewer wake-ups of the reader; a refusal (the user's pipe quota)
    // only costs speed.
    if (S_ISFIFO(out_info.st_mode))
        fcntl(out, F_SETPIPE_SZ, pipe_size);
    if (S_ISREG(out_info.st_mode)) {
        Moved moved = move_until_end(move_by_copy_file_range, in, out);
        if (moved != Moved::none)
            return moved == Moved::all;
    }
    return move_until_end(move_by_sendfile, in, out) == Moved::all;
}

CopyResult copy_through_buffer(int in, int out)
{
    static char buffer[copy_buffer_size];
    for (;;) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n == 0)
            return CopyResult::done;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return CopyResult::read_failed;
        }
        if (!write_all(out, {buffer, static_cast<std::size_t>(n)}))
            return CopyResult::write_failed;
    }
}

}  // namespace

void FileDescriptor::close_now()
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

void report_error(std::string_view text)
{
    const char *reason = std::strerror(errno);
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(text.size()), text.data(), reason);
}

int print_usage()
{
    std::puts("Informe o nome do arquivo!");
    return status_ok;
}

std::string sibling_path(std::string_view name)
{
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return {};  // nothing to run: an exec of "" fails, and no stray copy is found instead
    std::string path(self, static_cast<std::size_t>(length));
    return path.substr(0, path.rfind('/') + 1).append(name);
}

void exec_sibling(std::string_view name, const std::string &argument)
{
    std::string path = sibling_path(name);
    execl(path.c_str(), path.c_str(), argument.c_str(), nullptr);
}

std::string as_operand(const std::string &name)
{
    return name.starts_with('-') ? "./" + name : name;
}

bool write_all(int fd, std::string_view data)
{
    while (!data.empty()) {
        ssize_t n = write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

CopyResult copy_all(int in, int out)
{
    if (copy_in_kernel(in, out))
        return CopyResult::done;
    return copy_through_buffer(in, out);
}

bool wait_for_child(pid_t pid, int &wait_status)
{
    while (waitpid(pid, &wait_status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

int exit_code_of(int wait_status)
{
    if (WIFSIGNALED(wait_status))
        return 128 + WTERMSIG(wait_status);
    return WEXITSTATUS(wait_status);
}
