#include "copy.h"

#include "report.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <span>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

int write_all(int fd, std::string_view data)
{
    while (!data.empty()) {
        ssize_t n = write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

int read_once(int fd, std::span<char> space, std::string_view &got)
{
    ssize_t n = 0;
    do
        n = read(fd, space.data(), space.size());
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return errno;
    got = {space.data(), static_cast<std::size_t>(n)};
    return 0;
}

namespace {

constexpr std::size_t copy_buffer_size = std::size_t{256} * 1024;  // a multiple of any page size

struct FreeBuffer {
    void operator()(char *buffer) const { std::free(buffer); }
};

// On a page boundary: the kernel copies between the page cache and an aligned buffer about
// twice as fast as with one that starts mid-page, as malloc's large blocks do (showplain,
// 512 MiB into a regular file: 0.19-0.23 s against 0.40-0.59 s).
std::unique_ptr<char, FreeBuffer> page_aligned_buffer(std::size_t size)
{
    const long page = sysconf(_SC_PAGESIZE);
    const std::size_t alignment = page > 0 ? static_cast<std::size_t>(page) : 4096;
    return std::unique_ptr<char, FreeBuffer>(static_cast<char *>(std::aligned_alloc(alignment, size)));
}

// The plain way, for any pair of descriptors: read a buffer's worth, write all of it, again.
CopyResult copy_through_buffer(int in, int out)
{
    std::unique_ptr<char, FreeBuffer> buffer = page_aligned_buffer(copy_buffer_size);
    if (!buffer)
        return {CopyResult::reading, ENOMEM};
    const std::span<char> space(buffer.get(), copy_buffer_size);
    for (;;) {
        std::string_view got;
        if (int error = read_once(in, space, got))
            return {CopyResult::reading, error};
        if (got.empty())
            return {};
        if (int error = write_all(out, got))
            return {CopyResult::writing, error};
    }
}

// What follows only saves time: the kernel moves the bytes without copying them through
// this process (sendfile from a regular file, splice from a pipe). Where it cannot, or stops
// half-way, copy_through_buffer goes on from wherever it stopped and meets any real error.

// What one kernel-side call may move at once; far below the ~2 GiB limit of a single call.
constexpr std::size_t kernel_chunk = std::size_t{1} << 30;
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

// A larger pipe means fewer wake-ups of its reader. Each enlarged pipe draws on the user's
// pipe quota (/proc/sys/fs/pipe-user-pages-soft), which the user's other pipes share; a
// refusal only costs speed.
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

// True when the kernel moved everything. Never into a regular file or a block device:
// processes that share such an output (`(showany a & showany b) > out`) share its offset,
// which write(2) moves under a lock and these calls do not, so they would write over each
// other.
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
    if (S_ISREG(in_info.st_mode))
        return move_until_end(move_by_sendfile, in, out);
    return false;
}

}  // namespace

CopyResult copy_all(int in, int out)
{
    if (copy_in_kernel(in, out))
        return {};
    return copy_through_buffer(in, out);
}

void report_copy_failure(CopyResult result)
{
    if (result.failed == CopyResult::reading)
        report_error("Falha de leitura", result.error);
    else if (result.failed == CopyResult::writing)
        report_error("Falha de escrita", result.error);
}
