// The tools beside the programs: tools/trace tells the walk-through as it happened.
#include "files.h"
#include "run.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(Trace, TellsTheStoryOfTheWalkThroughInAPossibleOrder)
{
    RunResult probe = run({"/bin/sh", "-c", "strace -f -o /dev/null /bin/true"});
    if (probe.status != 0)
        GTEST_SKIP() << "strace cannot trace here (ptrace not allowed?): " << probe.err;
    const std::string bin = std::filesystem::path(SHOWANY_PATH).parent_path().string();
    TempDir dir;
    const std::string svg = dir / "trace.svg";
    RunResult result = run({std::string(SOURCE_DIR) + "/tools/trace", bin, "--svg", svg});
    ASSERT_EQ(result.status, 0) << result.err;
    // The picture: every process by the programs it ran, and the pipe's ends in their tables.
    const std::string picture = read_file(svg);
    EXPECT_TRUE(picture.starts_with("<?xml")) << picture.substr(0, 100);
    for (const char *name : {"showany", "child → showpacked → showplain", "gzip child → gzip",
                             "read end", "write end", "/dev/null", "fork", "bytes through the pipe"}) {
        EXPECT_NE(picture.find(name), std::string::npos) << name;
    }
    std::vector<std::string> story;
    std::istringstream lines(result.out.substr(0, result.out.find("\n$ showany notes.txt\n")));
    for (std::string line; std::getline(lines, line);)
        story.push_back(line);
    // The first line of `story` that belongs to `role` and holds `text`, or story.size().
    auto step = [&](const std::string &role, const std::string &text) {
        for (std::size_t i = 0; i < story.size(); ++i) {
            if (story[i].starts_with(role + " ") && story[i].find(text, 11) != std::string::npos)
                return i;
        }
        ADD_FAILURE() << role << ": " << text << " is not in the story:\n" << result.out;
        return story.size();
    };
    using Step = std::pair<std::string, std::string>;
    const std::vector<std::vector<Step>> orders = {
        {{"showany", "pipe: read end"}, {"showany", "fork: child"}, {"child", "exec showpacked notes.txt.gz"}},
        {{"child", "(read end)"}, {"child", "the write end is its standard output"}, {"child", "(write end)"},
         {"child", "exec showpacked"}},
        {{"showany", "fork: child"}, {"showany", "(write end)"}, {"showany", "the read end is its standard input"},
         {"showany", "(read end)"}, {"showany", "wait: showplain exited with 0"}, {"showany", "exit 0"}},
        {{"showpacked", "fork: gzip child"}, {"gzip child", "exec gzip -d notes.txt.gz"}, {"gzip", "exit 0"},
         {"showpacked", "wait: gzip exited with 0"}, {"showpacked", "exec showplain notes.txt"},
         {"showplain", "exit 0"}, {"showany", "wait: showplain exited with 0"}},
    };
    for (const std::vector<Step> &order : orders) {
        for (std::size_t i = 1; i < order.size(); ++i) {
            EXPECT_LT(step(order[i - 1].first, order[i - 1].second), step(order[i].first, order[i].second))
                << order[i - 1].second << " before " << order[i].second << " in:\n" << result.out;
        }
    }
    EXPECT_NE(result.out.find("\n$ showany notes.txt\nshowany     exec showany notes.txt\n"
                              "showany     exec showplain notes.txt\nshowplain   exit 0\n"),
              std::string::npos) << result.out;
}

TEST(Trace, SaysHowToCallItInsteadOfFailingLater)
{
    const std::string trace = std::string(SOURCE_DIR) + "/tools/trace";
    RunResult help = run({trace, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: tools/trace BIN_DIR [--svg FILE]"), std::string::npos) << help.out;
    TempDir empty;
    RunResult wrong = run({trace, empty.path});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err, "trace: " + empty.path + " has no showany (make build puts the programs in build/bin)\n");
    EXPECT_EQ(run({trace}).err, "usage: tools/trace BIN_DIR [--svg FILE]\n");
}

// Every experiment of LEARN.md still shows what the guide says it shows: each builds a
// changed copy of the programs.
TEST(HeavyExperiments, EachShowsWhatTheGuideSays)
{
    const std::string experiments = std::string(SOURCE_DIR) + "/experiments/run";
    RunResult list = run({experiments});
    ASSERT_EQ(list.status, 0) << list.err;
    std::istringstream names(list.out);
    std::size_t count = 0;
    for (std::string name; std::getline(names, name); ++count) {
        SCOPED_TRACE(name);
        RunOptions options;
        options.timeout = std::chrono::seconds(240);
        RunResult result = run({experiments, name}, options);
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_NE(result.out.find("\nas the guide says\n"), std::string::npos) << result.out;
    }
    EXPECT_GE(count, 4u);
}

}  // namespace
