// Menu entry 1: opens a URL in the web browser from a child process.
#pragma once

#include <cstddef>
#include <string>

// Longest URL kept; the rest of a longer line is read and dropped.
constexpr std::size_t url_max_length = 299;

// Asks for a URL, starts the browser child and records it in browser_job.
void run_browser_job();

// Reads one line from standard input and returns at most its first max_length bytes, cut at
// the first carriage return (or zero byte). The whole line is always consumed; at end of
// input the text read so far is returned.
std::string read_string(std::size_t max_length);

// Runs `firefox --new-window URL` (the option alone for an empty URL) without a shell and
// waits for it. Returns false, after a report on standard error, when it cannot be started.
// It changes this process's dispositions of SIGINT and SIGQUIT for good: run it only in a
// child that ends right after it.
bool abre_navegador(const std::string &url);
