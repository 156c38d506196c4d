// What the viewers tell their caller: exit statuses, error reports and the usage line.
#pragma once

#include <string_view>

// Exit statuses of the viewers.
constexpr int status_ok = 0;
constexpr int status_failed = 1;
constexpr int status_exec_failed = 127;  // the shells' convention for a program not started
constexpr int status_fork_failed = 255;

// "TEXT: <system's description of error>" and a newline on standard error.
void report_error(std::string_view text, int error);

// "Informe o nome do arquivo!" on standard output, for a missing argument.
void print_usage();
