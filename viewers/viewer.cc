#include "viewer.h"

#include <cerrno>
#include <csignal>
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

ssize_t move_by_sendfile(int in, int out)
{
    return sendfile(out, in, nullptr, kernel_chunk);
}

ssize_t move_by_splice(int in, int out)
{
    return splice(in, nullptr, out, nullptr, kernel_chunk, SPLICE_F_MOVE | SPLICE_F_MORE);
}

// Makes a pipe that this process writes into as large as it may be: fewer wake-ups of the
// reader. A refusal (the user's pipe quota) only costs speed.
void enlarge_output_pipe(int fd)
{
    fcntl(fd, F_SETPIPE_SZ, pipe_size);
}

// True when `move` reached the end of the input. False when a call failed, or when the
// first call moved nothing: some /proc and /sys files report no data this way.
bool move_until_end(KernelMove move, int in, int out)
{
    for (bool moved = false;;) {
        ssize_t n = move(in, out);
        if (n > 0)
            moved = true;
        else if (n == 0)
            return moved;
        else if (errno != EINTR)
            return false;
    }
}

// Moves the bytes without copying them through this process: sendfile from a regular file,
// splice from a pipe. Never into a regular file or a block device: processes that share
// such an output (`(showany a & showany b) > out`) share its offset, which write(2) moves
// under a lock and these calls do not, so they would write over each other. True when it
// reached the end; otherwise the read/write loop goes on from wherever this stopped and
// meets any real error itself.
bool copy_in_kernel(int in, int out)
{
    struct stat in_info {};
    struct stat out_info {};
    if (fstat(in, &in_info) < 0 || fstat(out, &out_info) < 0)
        return false;
    if (S_ISREG(out_info.st_mode) || S_ISBLK(out_info.st_mode))
        return false;
    if (S_ISFIFO(out_info.st_mode))
        enlarge_output_pipe(out);
    if (S_ISFIFO(in_info.st_mode))
        return move_until_end(move_by_splice, in, out);
    if (!S_ISREG(in_info.st_mode))
        return false;
    return move_until_end(move_by_sendfile, in, out);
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

int FileDescriptor::release()
{
    int kept = fd;
    fd = -1;
    return kept;
}

void report_error(std::string_view text, int error)
{
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(text.size()), text.data(), std::strerror(error));
}

void print_usage()
{
    std::puts("Informe o nome do arquivo!");
}

bool is_packed_name(std::string_view name)
{
    // "gz" holds no '.', so a name that ends in ".gz" has its last '.' right there.
    return name.ends_with(packed_extension);
}

bool sibling_path(std::string_view name, std::string &path)
{
    // The link is as long as the path; grow the buffer until the whole of it fits.
    std::string self(256, '\0');
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", self.data(), self.size());
        if (length < 0)
            return false;
        if (static_cast<std::size_t>(length) < self.size()) {
            self.resize(static_cast<std::size_t>(length));
            break;
        }
        self.resize(self.size() * 2);
    }
    path = self.substr(0, self.rfind('/') + 1).append(name);
    return true;
}

void exec_sibling(std::string_view name, const std::string &argument, std::string_view exec_text)
{
    std::string path;
    if (!sibling_path(name, path)) {
        report_error("Falha ao ler /proc/self/exe");
        return;
    }
    execl(path.c_str(), path.c_str(), argument.c_str(), nullptr);
    report_error(exec_text);
}

std::string as_operand(const std::string &name)
{
    return name.starts_with('-') ? "./" + name : name;
}

bool write_all(int fd, std::string_view data)
{
    while (!data.empty()) {
        ssize_t n = write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;  // nothing moved and no reason given: retrying would spin forever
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

void report_copy_failure(CopyResult result)
{
    if (result == CopyResult::read_failed)
        report_error("Falha de leitura");
    else if (result == CopyResult::write_failed)
        report_error("Falha de escrita");
}

bool wait_for_child(pid_t pid, ChildEnd &end)
{
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    end = WIFSIGNALED(wait_status) ? ChildEnd{true, WTERMSIG(wait_status)}
                                   : ChildEnd{false, WEXITSTATUS(wait_status)};
    return true;
}

int exit_code_of(ChildEnd end)
{
    return end.killed ? 128 + end.number : end.number;
}

void reset_child_signal()
{
    std::signal(SIGCHLD, SIG_DFL);
}
