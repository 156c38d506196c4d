// Moving bytes from one descriptor to another: full writes, one read, and the copy of a whole
// input, each telling a failure by the error number it returns (0 for none).
#pragma once

#include <span>
#include <string_view>

// Writes all of `data`, through short writes and interruptions. A write that moves nothing
// counts as a failure (EIO): retrying it would spin for ever.
int write_all(int fd, std::string_view data);

// One read into `space`, through interruptions; `got` is what arrived (nothing at the end of
// the input).
int read_once(int fd, std::span<char> space, std::string_view &got);

// Which side of a copy failed, and why.
struct CopyResult {
    enum Side { none, reading, writing };
    Side failed = none;
    int error = 0;
};

// Copies everything from `in` until its end to `out`: through a buffer, or in the kernel
// where the descriptors allow it.
CopyResult copy_all(int in, int out);

// "Falha de leitura: ..." or "Falha de escrita: ..." for a copy that failed; nothing for one
// that did not.
void report_copy_failure(CopyResult result);
