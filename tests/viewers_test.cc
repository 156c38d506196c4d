// What every viewer does alike: its usage, the names it takes, and an output that cannot be
// written or whose reader goes away.
#include "viewer_fixture.h"
#include "files.h"
#include "run.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

using namespace std::chrono_literals;

namespace {

TEST_F(ViewerTest, WithoutArgumentEachViewerPrintsUsage)
{
    for (const char *program : {SHOWPLAIN_PATH, SHOWPACKED_PATH, SHOWANY_PATH}) {
        SCOPED_TRACE(program);
        RunResult result = run_in_dir(program, {});
        EXPECT_EQ(result.out, "Informe o nome do arquivo!\n");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
    }
}

TEST_F(ViewerTest, AnyBytesInANameReachTheFile)
{
    // Two names are needed because one would be too long: all 254 usable bytes plus ".gz" make
    // 257, over the 255 a name may have. Split at 128, low holds 126 bytes and high 128. Zero and
    // '/' are left out since no file name can hold them.
    std::string low;
    std::string high;
    for (int byte = 1; byte < 256; ++byte) {
        if (byte != '/')
            (byte < 128 ? low : high).push_back(static_cast<char>(byte));
    }
    const std::string names[] = {
        "with blank", "quote's \"double\"", "star*?", "$(touch pwned)", "`touch pwned`",
        "semi;colon&amp|pipe", "new\nline", "tab\there", low, high,
    };
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        const std::string content = "content of " + name;
        write_file(dir / name, content);
        EXPECT_EQ(run_in_dir(SHOWPLAIN_PATH, {name}).out, content + "\n");
        EXPECT_EQ(run_in_dir(SHOWANY_PATH, {name}).out, content + "\n");
        // The plain file must go before the archive is shown, since unpacking writes to this same
        // name. Left in place, its equal content would also satisfy the read_file check below
        // without any unpacking.
        std::filesystem::remove(dir / name);
        write_packed(name + ".gz", content);
        RunResult packed = run_in_dir(SHOWANY_PATH, {name + ".gz"});
        EXPECT_EQ(packed.out, relayed(content));
        EXPECT_EQ(packed.status, 0);
        EXPECT_EQ(read_file(dir / name), content);
    }
    // The viewers run with dir as their current folder, so a `touch pwned` run from one of the
    // names above would leave its file here.
    EXPECT_FALSE(file_exists(dir / "pwned")) << "no name may reach a shell";
}

TEST_F(ViewerTest, NamesBeginningWithADashAreNeverOptions)
{
    write_file(dir / "-n", "plain dash");
    write_packed("-v.gz", "packed dash");
    EXPECT_EQ(run_in_dir(SHOWPLAIN_PATH, {"-n"}).out, "plain dash\n");
    EXPECT_EQ(run_in_dir(SHOWANY_PATH, {"-n"}).out, "plain dash\n");
    RunResult packed = run_in_dir(SHOWANY_PATH, {"-v.gz"});
    EXPECT_EQ(packed.out, relayed("packed dash"));
    EXPECT_EQ(packed.status, 0);
    EXPECT_EQ(read_file(dir / "-v"), "packed dash");
}

TEST_F(ViewerTest, LongPathsWorkOrFailClearly)
{
    const std::string folder_600 = deep_folder(600);
    // 3990 is chosen for the suffix: "/notes.txt" adds 10 bytes and brings the whole path to at
    // least 4000, which the assertion below confirms.
    const std::string folder_4000 = deep_folder(3990);
    const std::string component = std::string(300, 'n') + ".gz";  // over the 255 of a name
    const std::string too_long = "gzip: " + component + ": File name too long\n" + gzip_failed(component, 1);
    // gzip itself takes no path of 4000 bytes: its own report, then ours, and nothing shown.
    const std::string deep_archive = folder_4000 + "/b.txt.gz";
    const std::string gzip_too_long = "gzip: " + deep_archive + ": file name too long\n" + gzip_failed(deep_archive, 1);
    struct Case {
        const char *program;
        std::string name;
        bool packed;
        std::string out;
        std::string err;
        int status;
    };
    // Only the archive cases that fail expect gzip_waiting in the output. Through showany it
    // arrives as relayed content, so it follows the heading, and the status 1 is the chain's own,
    // passed on by the parent.
    const Case cases[] = {
        {SHOWPLAIN_PATH, folder_600 + "/notes.txt", false, "deep\n", "", 0},
        {SHOWANY_PATH, folder_600 + "/notes.txt", false, "deep\n", "", 0},
        {SHOWPACKED_PATH, folder_600 + "/a.txt.gz", true, "deep\n", "", 0},
        {SHOWANY_PATH, folder_600 + "/a.txt.gz", true, relayed("deep"), "", 0},
        {SHOWPLAIN_PATH, folder_4000 + "/notes.txt", false, "deep\n", "", 0},
        {SHOWANY_PATH, folder_4000 + "/notes.txt", false, "deep\n", "", 0},
        {SHOWANY_PATH, deep_archive, true, parent_waiting + heading + gzip_waiting, gzip_too_long, 1},
        {SHOWPLAIN_PATH, component, false, "\n", "Falha de leitura: File name too long\n", 1},
        {SHOWPACKED_PATH, component, false, gzip_waiting, too_long, 1},
        {SHOWANY_PATH, component, false, parent_waiting + heading + gzip_waiting, too_long, 1},
    };
    ASSERT_GE(folder_4000.size() + std::string("/notes.txt").size(), 4000u);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + std::to_string(c.name.size()) + " bytes");
        std::filesystem::path path(c.name);
        // The bare over-long names have no parent path and are skipped, because no such file can
        // be created. For the others, an earlier case may have unpacked the same archive, so the
        // unpacked file is removed and the input written afresh. For "notes.txt" the removal looks
        // for "notes", finds nothing, and the error is dropped.
        if (path.has_parent_path()) {
            std::error_code ignored;
            std::filesystem::remove(path.replace_extension(), ignored);
            write_file(c.name, c.packed ? gzip_bytes("deep") : "deep");
        }
        RunResult result = run_in_dir(c.program, {c.name});
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(without_empty_lines(result.err), c.err);
        EXPECT_EQ(result.status, c.status);
    }
}

TEST_F(ViewerTest, OutputThatCannotBeWrittenIsAFailure)
{
    write_file(dir / "plain.txt", "content");
    const std::string archive = gzip_bytes("content");
    struct Case {
        const char *name;
        std::string stdout_path;  // empty: descriptor 1 closed
        std::string err;
    };
    const Case cases[] = {
        {"closed", "", "Falha de escrita: Bad file descriptor\n"},
        {"full", "/dev/full", "Falha de escrita: No space left on device\n"},
    };
    for (const Case &c : cases) {
        for (const char *program : {SHOWPLAIN_PATH, SHOWPACKED_PATH, SHOWANY_PATH}) {
            SCOPED_TRACE(std::string(c.name) + " " + program);
            // Every pass starts from the same state: no unpacked file, and a new archive in case
            // the previous viewer used it up.
            std::filesystem::remove(dir / "plain");
            write_file(dir / "plain.gz", archive);
            // The std::string makes this a comparison of text; two const char pointers would be
            // compared by address.
            std::string name = program == std::string(SHOWPLAIN_PATH) ? "plain.txt" : "plain.gz";
            // A copy, so that one case's closed or full output does not carry over into the next
            // run.
            RunOptions failing = options;
            failing.stdout_path = c.stdout_path;
            failing.stdout_closed = c.stdout_path.empty();
            RunResult result = run({program, name}, failing);
            // The exact match also demands a single report. In showany the flush of the heading
            // already fails, so the parent reports the write error once and returns 1 however its
            // child ends.
            EXPECT_EQ(result.err, c.err);
            EXPECT_EQ(result.status, 1);
            EXPECT_FALSE(result.timed_out);
        }
    }
}

TEST_F(ViewerTest, ReaderThatGoesAwayEndsTheViewers)
{
    // 8 MiB is far more than a pipe holds, even one enlarged to the 1 MiB that copy.cc asks for,
    // so the viewer is still writing when head leaves after one byte.
    write_file(dir / "plain", random_text(8 << 20, 6));
    write_packed("packed.gz", random_text(8 << 20, 7));
    // The first word after the script is $0, here showplain, and the next is $1, showany.
    // PIPESTATUS[0] gives the viewer's status, where $? would give head's.
    const std::string script = "\"$0\" plain | head -c 1 >/dev/null; echo ${PIPESTATUS[0]}; "
                               "\"$1\" packed.gz | head -c 1 >/dev/null; echo ${PIPESTATUS[0]}";
    options.timeout = 60s;
    RunResult result = run({"/bin/bash", "-c", script, SHOWPLAIN_PATH, SHOWANY_PATH}, options);
    EXPECT_FALSE(result.timed_out);
    // 141 is 128 + 13, the shell's status for a process ended by SIGPIPE.
    EXPECT_EQ(result.out, "141\n141\n") << "killed by the broken pipe, like cat";
}

}  // namespace
