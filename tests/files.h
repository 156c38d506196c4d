// Temporary folders and files for a test. Each file helper fails the test at its cause (the
// path and the system's reason) and lets the test go on; TempDir, without which the test's
// paths would land elsewhere, says the same on standard error and aborts the test program.
#pragma once

#include <string>

// A fresh folder under the temporary directory, removed with everything in it at the end of
// the test.
struct TempDir {
    std::string path;
    TempDir();
    explicit TempDir(const std::string &parent);  // in `parent` instead
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string operator/(const std::string &name) const { return path + "/" + name; }
};

void write_file(const std::string &path, const std::string &content);
std::string read_file(const std::string &path);
bool file_exists(const std::string &path);  // anything at `path`, a dangling link too
