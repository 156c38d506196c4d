// What the caller hands the viewers: signal dispositions, descriptors, environment, limits,
// and an output that is the very file to show.
#include "viewer_fixture.h"
#include "files.h"
#include "run.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST_F(ViewerTest, InheritedStateChangesNothing)
{
    struct Case {
        const char *name;
        void (*change)(RunOptions &);
    };
    const Case cases[] = {
        // The kernel reaps the children of a process that ignores SIGCHLD, and waits fail.
        {"SIGCHLD ignored", [](RunOptions &o) { o.ignored_signals = {SIGCHLD}; }},
        {"SIGPIPE, SIGINT, SIGTERM ignored", [](RunOptions &o) { o.ignored_signals = {SIGPIPE, SIGINT, SIGTERM}; }},
        // pipe() then hands out descriptor 0 itself as the read end.
        {"standard input closed", [](RunOptions &o) { o.stdin_closed = true; }},
        {"a file-size limit", [](RunOptions &o) { o.file_size_limit = 1 << 20; }},
        // Built in place rather than assigned: GCC 12 at -O3 takes assignments of string
        // literals here for overlapping copies (-Wrestrict) that cannot happen.
        {"an odd environment", [](RunOptions &o) {
             o.env.insert({{"POSIXLY_CORRECT", "1"}, {"LC_ALL", "pt_BR.UTF-8"}, {"TERM", ""}});
         }},
    };
    for (const Case &c : cases) {
        RunOptions changed = options;
        c.change(changed);
        for (const char *program : {SHOWPACKED_PATH, SHOWANY_PATH}) {
            SCOPED_TRACE(std::string(c.name) + ", " + program);
            std::filesystem::remove(dir / "notes.txt");
            write_packed("notes.txt.gz", "content");
            RunResult result = run({program, "notes.txt.gz"}, changed);
            EXPECT_EQ(result.out, program == std::string(SHOWANY_PATH) ? relayed("content") : "content\n");
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(read_file(dir / "notes.txt"), "content");
        }
    }
}

// gzip also takes options from $GZIP. Whatever it holds, FILE.gz becomes FILE or nothing is shown.
TEST_F(ViewerTest, GzipOptionsFromTheEnvironmentAreNotTaken)
{
    write_file(dir / "recorded.txt", "fresh");
    RunResult packed = run_in_dir("/bin/sh", {"-c", "gzip -c recorded.txt > archive; rm recorded.txt"});
    ASSERT_EQ(packed.status, 0) << packed.err;
    const std::string archive = read_file(dir / "archive");  // records the name recorded.txt
    struct Case {
        const char *gzip;
        bool stale;  // an older notes already on disk
    };
    const Case cases[] = {
        {"-N", false},  // would name the output recorded.txt and show a missing or stale notes
        {"-c", false},  // would write to standard output and keep the archive
        {"-f", true},   // would replace the older notes
        {"-N", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("GZIP=") + c.gzip + (c.stale ? ", stale notes" : ""));
        std::filesystem::remove(dir / "notes");
        if (c.stale)
            write_file(dir / "notes", "STALE");
        write_file(dir / "notes.gz", archive);
        RunOptions with_gzip = options;
        with_gzip.env["GZIP"] = c.gzip;
        RunResult result = run({SHOWPACKED_PATH, "notes.gz"}, with_gzip);
        EXPECT_FALSE(file_exists(dir / "recorded.txt"));
        if (c.stale) {
            EXPECT_EQ(result.out, gzip_waiting);
            EXPECT_EQ(without_empty_lines(result.err),
                      "gzip: notes already exists;\tnot overwritten\n" + gzip_failed("notes.gz", 2));
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(read_file(dir / "notes"), "STALE");
            continue;
        }
        EXPECT_EQ(result.out, "fresh\n");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
        EXPECT_FALSE(file_exists(dir / "notes.gz"));
    }
}

// Whatever the output's mode or position, a copy of a file into itself could read back what
// it writes. Each run is under a file-size limit, so that a regression is killed by SIGXFSZ
// instead of filling the disk.
TEST_F(ViewerTest, AFileIsNeverShownIntoItself)
{
    struct Case {
        const char *name;
        int flags;
        bool at_end;
    };
    const Case cases[] = {
        {"appending", O_WRONLY | O_APPEND, false},
        {"write-only at the end", O_WRONLY, true},
        {"read-write at the end", O_RDWR, true},
        {"read-write at the start", O_RDWR, false},
    };
    options.file_size_limit = 1 << 20;
    // showany hands the name to showplain as it was given: both report the same name.
    for (const std::string name : {"self", "-self"}) {
        const std::string refused = "Falha de leitura: " + name + " é também a saída padrão\n";
        for (const char *program : {SHOWPLAIN_PATH, SHOWANY_PATH}) {
            for (const Case &c : cases) {
                SCOPED_TRACE(std::string(program) + " " + name + ", " + c.name);
                write_file(dir / name, "content\n");
                RunOptions self = options;
                self.stdout_path = dir / name;
                self.stdout_flags = c.flags;
                self.stdout_at_end = c.at_end;
                RunResult result = run({program, name}, self);
                EXPECT_EQ(result.err, refused);
                EXPECT_EQ(result.status, 1);
                EXPECT_EQ(read_file(dir / name), "content\n");
            }
            SCOPED_TRACE(std::string(program) + " " + name + ", a shell's exec >FILE");
            const std::string script = "ulimit -f 1024; exec >./\"$1\"; echo Report:; \"$0\" \"$1\"";
            RunResult shell = run({"/bin/sh", "-c", script, program, name}, options);
            EXPECT_EQ(shell.err, refused);
            EXPECT_EQ(shell.status, 1);
            EXPECT_EQ(read_file(dir / name), "Report:\n");
        }
    }
    // An empty file holds nothing to read back: it gets the one newline.
    write_file(dir / "self", "");
    options.stdout_path = dir / "self";
    options.stdout_flags = O_WRONLY | O_APPEND;
    RunResult empty = run_in_dir(SHOWPLAIN_PATH, {"self"});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(read_file(dir / "self"), "\n");
}

}  // namespace
