/*
 * Gives tests a scratch folder that lives as long as its TempDir, and reads and writes whole files
 * in binary, so that contents compare byte for byte.
 */
#include "files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path().string())
{
}

TempDir::TempDir(const std::string &parent)
{
    std::string pattern = parent + "/pctest.XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "cannot make a temporary folder %s: %s\n", pattern.c_str(), strerror(errno));
        std::abort();
    }
    // mkdtemp has replaced the X's in place, so `pattern` now holds the real name.
    path = pattern;
}

TempDir::~TempDir()
{
    // With an error code these calls report failures without throwing, which would end the program
    // from a destructor. Each folder gets its permissions before the increment steps into it.
    std::error_code ignored;
    // Tests may leave unreadable folders behind; make them removable first.
    for (auto it = std::filesystem::recursive_directory_iterator(path, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path, ignored);
}

void write_file(const std::string &path, const std::string &content)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    // Closing flushes the buffer, so a write that fails only then still shows in the check below.
    file.close();
    if (!file)
        ADD_FAILURE() << "cannot write " << path << ": " << strerror(errno);
}

std::string read_file(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        ADD_FAILURE() << "cannot read " << path << ": " << strerror(errno);
        return {};
    }
    std::ostringstream content;
    // An empty file sets the fail state of `content` here, but str() still returns "".
    content << file.rdbuf();
    return content.str();
}

bool file_exists(const std::string &path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}
