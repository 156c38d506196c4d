// What the viewers' tests share: the texts the viewers print around the content, and a
// fixture that runs a viewer in a fresh folder.
#pragma once

#include "files.h"
#include "run.h"

#include <cstddef>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

extern const std::string parent_waiting;   // showany's parent, before it reads the pipe
extern const std::string heading;          // showany's parent, before the relayed bytes
extern const std::string child_starting;   // showany's child, lost at its exec into a pipe
extern const std::string gzip_waiting;     // showpacked's parent, before its wait

// showpacked's line, on standard error, for a view of `name` whose turn is not free at once.
std::string waiting_for_turn(const std::string &name);

// What showany writes into a pipe or a file for a compressed file holding `content`.
std::string relayed(const std::string &content);

// showpacked's report of a gzip that ended with `status`, after gzip's own.
std::string gzip_failed(const std::string &name, int status);

// Standard error without its empty lines: gzip sets some of its reports off with one, or not,
// depending on what its standard error is.
std::string without_empty_lines(std::string text);

// The words that run a command as the unprivileged user 65534 ("setpriv ..."), or none where
// the test cannot take another user's identity (not root, or no setpriv).
std::vector<std::string> as_another_user();

// Why another user cannot reach `path`: the first folder on the way that others may not
// search. Empty when they can.
std::string unreachable_for_others(const std::string &path);

// Runs `script` with bash in a mount namespace of its own whose /proc is an empty folder, as
// in a container, a chroot or an early-boot shell (never in the test process, whose /proc
// stays), with `args` as $1...; status 125 when no such namespace can be made (it needs root).
RunResult run_without_proc(const std::string &script, const std::vector<std::string> &args,
                           const RunOptions &options);

std::string all_byte_values();
std::string random_text(std::size_t size, unsigned seed);

class ViewerTest : public ::testing::Test {
protected:
    TempDir dir;
    RunOptions options;

    void SetUp() override { options.cwd = dir.path; }

    // Runs `program ARGS...` in the test's folder.
    RunResult run_in_dir(const std::string &program, const std::vector<std::string> &args);

    void write_packed(const std::string &name, const std::string &content);

    // A folder holding copies of just the named programs.
    std::string programs_alone(const std::vector<std::string> &paths);

    // The copy of the built viewer `program` that another user can run wherever the project
    // was cloned: every program of the build side by side, as built, in a fresh folder of
    // mode 0755 under /tmp, made at the first call.
    std::string copy_for_another_user(const std::string &program);

    // Runs `program NAME` on a real terminal to its end; what the terminal showed.
    std::string run_on_terminal(const std::string &program, const std::string &name);

    // Why no other user can run a viewer here: not root, no setpriv, or a folder on the way
    // to dir (made searchable by all) that others may not search. Empty when one can.
    std::string why_no_other_user();

    // A path of more than `length` bytes through nested folders, below dir.
    std::string deep_folder(std::size_t length);

private:
    std::optional<TempDir> viewers_for_others;
};

// Tests that take long or load the machine: labelled slow, so that `ctest -LE slow` is a
// quick loop.
class HeavyViewerTest : public ViewerTest {};
