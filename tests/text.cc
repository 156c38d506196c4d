/*
 * Byte-level checks on captured output: one finds the first difference and words it for a failed
 * assertion, the other counts matches.
 */
#include "text.h"

::testing::AssertionResult same_bytes(const std::string &actual, const std::string &expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    std::size_t at = 0;
    // When one text is a prefix of the other, this stops at the shorter length: "ab" against "abc"
    // gives offset 2, "end" where 99.
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    auto byte_at = [at](const std::string &text) {
        return at < text.size() ? std::to_string(static_cast<unsigned char>(text[at])) : std::string("end");
    };
    return ::testing::AssertionFailure()
           << actual.size() << " bytes where " << expected.size() << " were expected; the first difference at offset "
           << at << ": " << byte_at(actual) << " where " << byte_at(expected) << " was expected";
}

std::size_t count_of(const std::string &haystack, const std::string &needle)
{
    std::size_t count = 0;
    // Resuming past the whole match makes "aa" count once in "aaa"; the needle must not be empty,
    // or the search would not advance.
    for (std::size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + needle.size()))
        ++count;
    return count;
}
