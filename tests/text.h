// Comparing what a program printed with what a test expects.
#pragma once

#include <cstddef>
#include <gtest/gtest.h>
#include <string>

// Equal bytes; otherwise both lengths and the first offset where they differ, which says more
// than two megabytes side by side.
::testing::AssertionResult same_bytes(const std::string &actual, const std::string &expected);

// How many times `needle` occurs in `haystack`, without overlaps.
std::size_t count_of(const std::string &haystack, const std::string &needle);
