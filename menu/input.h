// Reading the user's lines from standard input.
#pragma once

#include <cstddef>
#include <string>

// Writes out pending standard output (a prompt without a newline must be visible while we
// wait, whatever the buffering), then reads one line whole, the newline included, and keeps
// its first `max_length` bytes in `kept`. False when the input ended before any byte.
bool read_line(std::string &kept, std::size_t max_length);
