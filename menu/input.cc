#include "input.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A program that shares our terminal (a browser, say) may have left it non-blocking; reads
// would then fail with EAGAIN instead of waiting for the user, so we wait as shells do.
bool make_input_blocking()
{
    int flags = fcntl(STDIN_FILENO, F_GETFL);
    return flags >= 0 && fcntl(STDIN_FILENO, F_SETFL, flags & ~O_NONBLOCK) >= 0;
}

// The next byte of standard input, or EOF at its end. A read that fails for any other
// reason than an interruption or a non-blocking terminal ends the program: taking it for
// the end of input would quit as if the user had asked to.
int next_byte()
{
    for (;;) {
        int c = std::getchar();
        if (c != EOF || !std::ferror(stdin))
            return c;
        int error = errno;
        std::clearerr(stdin);
        if (error == EINTR || ((error == EAGAIN || error == EWOULDBLOCK) && make_input_blocking()))
            continue;
        std::fprintf(stderr, "Falha de leitura: %s\n", std::strerror(error));
        std::exit(1);
    }
}

}  // namespace

bool read_line(std::string &kept, std::size_t max_length)
{
    std::fflush(stdout);
    kept.clear();
    int c = next_byte();
    if (c == EOF)
        return false;
    for (; c != '\n' && c != EOF; c = next_byte()) {
        if (kept.size() < max_length)
            kept.push_back(static_cast<char>(c));
    }
    return true;
}

bool read_string(std::string &line, std::size_t max_length)
{
    if (!read_line(line, max_length))
        return false;
    // The text ends at a carriage return, and at a zero byte, which no argument can hold.
    std::size_t end = line.find_first_of(std::string_view("\r\0", 2));
    if (end != std::string::npos)
        line.resize(end);
    return true;
}

pid_t positive_number(std::string_view line)
{
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] < '1' || line[first] > '9')
        return 0;
    const std::string_view digits = line.substr(first, line.find_last_not_of(" \t") - first + 1);
    pid_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    return error == std::errc{} && end == digits.data() + digits.size() ? number : 0;
}

void forget_end_of_input()
{
    std::clearerr(stdin);
}
