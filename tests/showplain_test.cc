// showplain: every byte of the file, then one newline; or the cause of the failure.
#include "viewer_fixture.h"
#include "files.h"
#include "run.h"
#include "text.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Each content goes through three kinds of output, since a pipe, a truncated file and a file
// opened for appending can need different ways of copying.
TEST_F(ViewerTest, ShowplainPrintsEveryByteThenOneNewline)
{
    struct Case {
        const char *name;
        std::string content;
    };
    // The zero byte case gives its length, 6 + 1 + 5 = 12, because a string built from the bare
    // literal would stop at the zero. The 5 MiB case is far more than a pipe holds by default, so
    // it cannot go through in one write.
    const Case cases[] = {
        {"empty", ""},
        {"trailing newline", "line\n"},
        {"zero byte", std::string("before\0after", 12)},
        {"all byte values", all_byte_values()},
        {"several MiB", random_text(5 << 20, 1)},
    };
    enum Output { to_pipe, to_file, appended };
    for (const Case &c : cases) {
        write_file(dir / "file", c.content);
        for (Output output : {to_pipe, to_file, appended}) {
            SCOPED_TRACE(std::string(c.name) + ", output " + std::to_string(output));
            RunOptions file_options = options;
            std::string out_path = dir / "out";
            if (output != to_pipe)
                file_options.stdout_path = out_path;
            if (output == appended) {
                write_file(out_path, "old\n");
                // Without O_TRUNC the old line stays and the output must follow it: "line\n" ends
                // up as "old\nline\n\n".
                file_options.stdout_flags = O_WRONLY | O_APPEND;
            }
            RunResult result = run({SHOWPLAIN_PATH, "file", "ignored argument"}, file_options);
            std::string out = output == to_pipe ? result.out : read_file(out_path);
            std::string expected = (output == appended ? "old\n" : "") + c.content + "\n";
            EXPECT_TRUE(same_bytes(out, expected));
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.status, 0);
        }
    }
}

// Files under /proc report a size of 0 and a FIFO has none, so a copy that trusted the size would
// print nothing. Reading must go on until end of file.
TEST_F(ViewerTest, ShowplainPrintsFilesWithoutAKnownSizeWhole)
{
    RunResult proc = run({SHOWPLAIN_PATH, "/proc/self/mountinfo"}, options);
    // More than one byte means there was content besides the final newline.
    EXPECT_GT(proc.out.size(), 1u);
    EXPECT_EQ(proc.out.back(), '\n');
    EXPECT_EQ(proc.status, 0);
    EXPECT_EQ(run({SHOWPLAIN_PATH, "/proc/version"}, options).out, read_file("/proc/version") + "\n");

    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::string content = random_text(300000, 2);
    // Opening a FIFO for writing blocks until a reader opens it, and run() blocks until the
    // program ends, so the writer needs its own thread. It borrows content by reference and is
    // joined before that goes away.
    std::thread writer([&] { write_file(dir / "fifo", content); });
    RunResult fifo = run({SHOWPLAIN_PATH, "fifo"}, options);
    writer.join();
    EXPECT_TRUE(same_bytes(fifo.out, content + "\n"));
    EXPECT_EQ(fifo.status, 0);
}

TEST_F(HeavyViewerTest, ShowplainPrintsAFileLargerThanOneReadCanReturn)
{
    std::string path = dir / "big";
    write_file(path, "");
    // One read on Linux returns at most 2147479552 bytes, slightly under 2 GiB, so this size takes
    // at least two. Extending with truncate leaves a hole that needs hardly any disk space.
    ASSERT_EQ(truncate(path.c_str(), (off_t{2} << 30) + 4096), 0);
    std::ofstream(path, std::ios::app) << "THE-END";
    // The shell takes the program's path as $0. Piping into tail and wc keeps gigabytes out of the
    // test's memory; the 8 bytes kept are THE-END and the added newline.
    RunResult result = run({"/bin/sh", "-c", "\"$0\" big | tail -c 8; \"$0\" big | wc -c", SHOWPLAIN_PATH}, options);
    EXPECT_EQ(result.out, "THE-END\n" + std::to_string((2ull << 30) + 4096 + 7 + 1) + "\n");
}

TEST_F(ViewerTest, ShowplainReportsTheRealCauseAndFails)
{
    std::filesystem::create_directory(dir / "folder");
    struct Case {
        std::string name;
        std::string reason;
    };
    // A folder can be opened for reading on Linux and fails at the first read, while a missing
    // file fails at open, so the two causes arise at different steps.
    const Case cases[] = {
        {"missing", "No such file or directory"},
        {"folder", "Is a directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        RunResult result = run_in_dir(SHOWPLAIN_PATH, {c.name});
        EXPECT_EQ(result.err, "Falha de leitura: " + c.reason + "\n");
        EXPECT_EQ(result.out, "\n");
        EXPECT_EQ(result.status, 1);
    }
}

TEST_F(ViewerTest, UnreadableFileIsReportedForAnUnprivilegedUser)
{
    write_file(dir / "secret", "secret");
    chmod((dir / "secret").c_str(), 0600);
    // mkdtemp creates the folder with mode 0700, which would stop another user at the folder
    // instead of at the file.
    chmod(dir.path.c_str(), 0755);
    std::vector<std::string> argv = {SHOWPLAIN_PATH, "secret"};
    // Root passes permission checks on files, so the program has to run as someone else, from a
    // copy that user can reach.
    if (geteuid() == 0) {
        const std::vector<std::string> other_user = as_another_user();
        if (other_user.empty())
            GTEST_SKIP() << "running as root without setpriv";
        if (const std::string why = unreachable_for_others(dir.path); !why.empty())
            GTEST_SKIP() << why;
        argv = other_user;
        argv.insert(argv.end(), {copy_for_another_user(SHOWPLAIN_PATH), "secret"});
    } else {
        // The owner runs the program here, so the owner's own read bit must go.
        chmod((dir / "secret").c_str(), 0);
    }
    RunResult result = run(argv, options);
    EXPECT_EQ(result.err, "Falha de leitura: Permission denied\n");
    EXPECT_EQ(result.out, "\n");
    EXPECT_EQ(result.status, 1);
}

}  // namespace
