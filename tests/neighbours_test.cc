// What others can change under the viewers: a neighbour who shares the folder, another
// process that writes into the same output file, a user's terminal that gzip would ask at.
#include "viewer_fixture.h"
#include "files.h"
#include "pseudo_terminal.h"
#include "run.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string not_overwritten = "gzip: notes already exists;\tnot overwritten\n";

// A neighbour who can write the folder plants FILE, waits until gzip has refused to
// overwrite it, and removes FILE.gz before the viewer looks: gzip's status 2 with the archive
// gone. A stand-in gzip on PATH does the neighbour's removal right after the real one ends.
TEST_F(ViewerTest, AFileThatGzipDidNotMakeIsNeverShown)
{
    const std::string real_gzip = run({"/bin/sh", "-c", "command -v gzip"}).out;
    const std::string bin = dir / "neighbour";
    std::filesystem::create_directory(bin);
    write_file(bin + "/gzip", "#!/bin/sh\n" + real_gzip.substr(0, real_gzip.size() - 1) +
                                  " \"$@\"; status=$?\nfor last; do :; done\nrm -f -- \"$last\"\nexit $status\n");
    chmod((bin + "/gzip").c_str(), 0755);
    options.env["PATH"] = bin + ":/usr/bin:/bin";
    write_file(dir / "private", "PRIVATE");
    chmod((dir / "private").c_str(), 0600);

    struct Case {
        const char *name;
        void (*plant)(const TempDir &);
    };
    const Case cases[] = {
        {"a link to the user's private file",
         [](const TempDir &d) { ASSERT_EQ(symlink("private", (d / "notes").c_str()), 0); }},
        {"a dangling link", [](const TempDir &d) { ASSERT_EQ(symlink("nowhere", (d / "notes").c_str()), 0); }},
        {"a plain file", [](const TempDir &d) { write_file(d / "notes", "PLANTED"); }},
        {"a second link to the private file",
         [](const TempDir &d) { ASSERT_EQ(link((d / "private").c_str(), (d / "notes").c_str()), 0); }},
    };
    for (const Case &c : cases) {
        for (const char *program : {SHOWPACKED_PATH, SHOWANY_PATH}) {
            SCOPED_TRACE(std::string(c.name) + ", " + program);
            std::filesystem::remove(dir / "notes");
            c.plant(dir);
            write_packed("notes.gz", "archived");
            RunResult result = run_in_dir(program, {"notes.gz"});
            const bool through_pipe = program == std::string(SHOWANY_PATH);
            const std::string before_gzip = through_pipe ? parent_waiting + heading : "";
            EXPECT_EQ(result.out, before_gzip + gzip_waiting) << "nothing shown";
            EXPECT_EQ(without_empty_lines(result.err), not_overwritten + gzip_failed("notes.gz", 2));
            EXPECT_EQ(result.status, 1);
        }
    }
    // What the neighbour's removal does not change: a FILE that gzip made is shown.
    std::filesystem::remove(dir / "notes");
    write_packed("notes.gz", "archived");
    EXPECT_EQ(run_in_dir(SHOWPACKED_PATH, {"notes.gz"}).out, "archived\n");
}

// Another user's archive in a sticky folder such as /tmp: gzip writes FILE whole, as the
// viewer's own, but may not remove the archive and ends with status 2. That FILE is gzip's
// own work, and is shown as zcat would show it.
TEST_F(ViewerTest, AnotherUsersArchiveInAStickyFolderIsShown)
{
    const std::vector<std::string> other_user = as_another_user();
    if (other_user.empty())
        GTEST_SKIP() << "needs root and setpriv, to be two users";
    chmod(dir.path.c_str(), 0755);
    if (const std::string why = unreachable_for_others(dir.path); !why.empty())
        GTEST_SKIP() << why;
    const std::string shared = dir / "shared";
    std::filesystem::create_directory(shared);
    chmod(shared.c_str(), 01777);
    options.cwd = shared;
    for (const char *program : {SHOWPACKED_PATH, SHOWANY_PATH}) {
        SCOPED_TRACE(program);
        std::filesystem::remove(shared + "/notes");
        write_file(shared + "/notes.gz", gzip_bytes("theirs"));
        chmod((shared + "/notes.gz").c_str(), 0644);
        std::vector<std::string> argv = other_user;
        argv.insert(argv.end(), {copy_for_another_user(program), "notes.gz"});
        RunResult result = run(argv, options);
        const bool through_pipe = program == std::string(SHOWANY_PATH);
        EXPECT_EQ(result.out, through_pipe ? relayed("theirs") : "theirs\n");
        EXPECT_EQ(without_empty_lines(result.err), "gzip: notes.gz: Operation not permitted\n");
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(file_exists(shared + "/notes.gz")) << "the archive stays";
        struct stat made {};
        ASSERT_EQ(lstat((shared + "/notes").c_str(), &made), 0);
        EXPECT_EQ(made.st_uid, 65534u);
    }
}

// At a terminal gzip asks before it overwrites an existing FILE; an answer (or a "y" typed
// ahead) would replace the user's newer FILE with the archive's old content.
TEST_F(ViewerTest, AnExistingFileIsNeverOverwrittenEvenAtATerminal)
{
    for (const char *program : {SHOWPACKED_PATH, SHOWANY_PATH}) {
        SCOPED_TRACE(program);
        write_file(dir / "notes", "EDITED");
        write_packed("notes.gz", "old");
        Pty pty;
        ASSERT_TRUE(start_pty(pty, {program, "notes.gz"}, options));
        send(pty, "y\n");
        EXPECT_EQ(wait_exit(pty), 1) << pty.output;
        EXPECT_EQ(pty.output.find("overwrite"), std::string::npos) << pty.output;
        EXPECT_NE(pty.output.find(gzip_failed("notes.gz", 2)), std::string::npos) << pty.output;
        EXPECT_EQ(read_file(dir / "notes"), "EDITED");
        EXPECT_TRUE(file_exists(dir / "notes.gz"));
    }
}

// Two viewers started with one output file share its offset. Every byte of both must be
// there; their chunks may interleave, as those of two cats do. (No 'x' or 'z' stands in
// showany's headings.)
TEST_F(ViewerTest, ViewersWritingIntoOneFileLoseNothing)
{
    const std::size_t size = std::size_t{16} << 20;
    write_file(dir / "x", std::string(size, 'x'));
    write_file(dir / "z", std::string(size, 'z'));
    const std::string script =
        "gzip -c x > px.gz && gzip -c z > pz.gz || exit 9\n"
        "case $0 in *showany) ( \"$0\" px.gz & \"$0\" pz.gz & wait ) > out; rm -f px pz ;;\n"
        "           *) ( \"$0\" x & \"$0\" z & wait ) > out ;; esac";
    for (const char *program : {SHOWPLAIN_PATH, SHOWANY_PATH}) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(std::string(program) + ", round " + std::to_string(round));
            RunResult result = run_in_dir("/bin/sh", {"-c", script, program});
            ASSERT_EQ(result.status, 0) << result.err;
            const std::string out = read_file(dir / "out");
            EXPECT_EQ(std::count(out.begin(), out.end(), 'x'), static_cast<long>(size));
            EXPECT_EQ(std::count(out.begin(), out.end(), 'z'), static_cast<long>(size));
        }
    }
}

}  // namespace
