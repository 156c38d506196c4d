/*
 * Builds word lists, program first, from environment variables, and starts nothing itself. An
 * editor set by variable is split into words and taken without a check that it exists. Only the
 * fallback names are looked up, folder by folder, along the search path.
 */
#include "commands.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <unistd.h>

namespace {

std::vector<std::string> split_on_blanks(std::string_view text)
{
    std::vector<std::string> words;
    std::size_t at = text.find_first_not_of(" \t");
    while (at != std::string_view::npos) {
        std::size_t end = text.find_first_of(" \t", at);
        words.emplace_back(text.substr(at, end - at));
        // After the last word `end` is npos, so this search also gives npos and ends the loop.
        at = text.find_first_not_of(" \t", end);
    }
    return words;
}

// The folders that execvp searches for a name without '/'.
std::string search_path()
{
    if (const char *path = std::getenv("PATH"))
        return path;
    std::string fallback(confstr(_CS_PATH, nullptr, 0), '\0');
    confstr(_CS_PATH, fallback.data(), fallback.size());
    fallback.pop_back();  // the terminator that confstr counted
    return fallback;
}

bool on_path(const std::string &name)
{
    std::string path = search_path();
    // `<=` lets a trailing empty entry count: "/bin:" gives "/bin", then at 5 the current folder.
    for (std::size_t at = 0; at <= path.size();) {
        std::size_t end = std::min(path.find(':', at), path.size());
        std::string file = end == at ? "." : path.substr(at, end - at);  // empty: here
        file.append("/").append(name);
        if (access(file.c_str(), X_OK) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

}  // namespace

std::vector<std::string> editor_command()
{
    // A value of blanks alone yields no words, so the next variable is tried.
    for (const char *variable : {"VISUAL", "EDITOR"}) {
        const char *value = std::getenv(variable);
        std::vector<std::string> words = split_on_blanks(value ? value : "");
        if (!words.empty())
            return words;
    }
    for (const char *name : {"editor", "nano", "vi"}) {
        if (on_path(name))
            return {name};
    }
    return {"vi"};
}

std::vector<std::string> editor_arguments(const std::string &name)
{
    if (name.empty())
        return {};
    return {name[0] == '-' || name[0] == '+' ? "./" + name : name};
}

std::vector<std::string> shell_command()
{
    // Unlike the editor's value, this stays one word, so a path with spaces survives.
    const char *shell = std::getenv("SHELL");
    return {shell && *shell ? shell : "/bin/sh"};
}
