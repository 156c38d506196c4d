#include "input.h"

#include <cstdio>

bool read_line(std::string &kept, std::size_t max_length)
{
    std::fflush(stdout);
    kept.clear();
    int c = std::getchar();
    if (c == EOF)
        return false;
    for (; c != '\n' && c != EOF; c = std::getchar()) {
        if (kept.size() < max_length)
            kept.push_back(static_cast<char>(c));
    }
    return true;
}
