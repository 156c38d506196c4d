// Reading the user's lines from standard input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>

// Writes out pending standard output (a prompt without a newline must be visible while we
// wait, whatever the buffering), then reads one line whole, the newline included, and keeps
// its first `max_length` bytes in `kept`. False when the input ended before any byte. A
// read error other than an interruption or a non-blocking terminal is reported ("Falha de
// leitura: ...") and ends the program with status 1.
bool read_line(std::string &kept, std::size_t max_length);

// Longest URL or file name kept; the rest of a longer line is read and dropped.
constexpr std::size_t text_max_length = 299;

// Reads one line from standard input into `line`, at most its first max_length bytes, cut at
// the first carriage return (or zero byte). The whole line is always consumed; a last line
// without a newline counts. False when the input ended before any byte of the line.
bool read_string(std::string &line, std::size_t max_length);

// The positive number that `line` spells with only blanks (spaces and tabs) around it, in
// decimal digits alone, without sign or leading zero, as the menu shows a pid; 0 for any
// other line, and for a number too large for a pid.
pid_t positive_number(std::string_view line);

// The stream remembers an end of input and would answer every later read with it; on a
// terminal, where ^D ends only the line being typed, the user may go on after one.
void forget_end_of_input();
