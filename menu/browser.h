// Menu entry 1: opens a URL in the web browser from a child process.
#pragma once

#include <cstddef>
#include <string>

// Longest URL kept; the rest of a longer line is read and dropped.
constexpr std::size_t url_max_length = 299;

// Asks for a URL, starts the browser child and records it in browser_job. False when the
// input ended before the URL line began: nothing was started.
bool run_browser_job();

// Reads one line from standard input into `line`, at most its first max_length bytes, cut at
// the first carriage return (or zero byte). The whole line is always consumed; a last line
// without a newline counts. False when the input ended before any byte of the line.
bool read_string(std::string &line, std::size_t max_length);

// Runs `firefox --new-window URL` (the option alone for an empty URL) without a shell and
// waits for it. Returns false, after a report on standard error, when it cannot be started.
// It changes this process's dispositions of SIGINT and SIGQUIT for good: run it only in a
// child that ends right after it.
bool abre_navegador(const std::string &url);
