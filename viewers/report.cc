/*
 * Prints failures to standard error and the usage line to standard output.
 */
#include "report.h"

#include <cstdio>
#include <cstring>

void report_error(std::string_view text, int error)
{
    // The precision bounds text, which need not end in a NUL.
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(text.size()), text.data(), std::strerror(error));
}

void print_usage()
{
    std::puts("Informe o nome do arquivo!");
}
