// What others can change under the viewers: a neighbour who shares the folder, another
// process that writes into the same output file, other views of the same archive, a user's
// terminal that gzip would ask at.
#include "viewer_fixture.h"
#include "background.h"
#include "child.h"
#include "files.h"
#include "proc.h"
#include "pseudo_terminal.h"
#include "run.h"
#include "text.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <gtest/gtest.h>
#include <latch>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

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
    if (const std::string why = why_no_other_user(); !why.empty())
        GTEST_SKIP() << why;
    const std::vector<std::string> other_user = as_another_user();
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

// Runs `count` copies of argv at once (as `xargs -P` or `make -j` would): each thread waits
// until all are ready, then starts its copy.
std::vector<RunResult> run_together(const std::vector<std::string> &argv, int count, const RunOptions &options)
{
    std::vector<RunResult> results(static_cast<std::size_t>(count));
    std::latch ready(count);
    std::vector<std::thread> runners;
    runners.reserve(results.size());
    for (RunResult &result : results) {
        runners.emplace_back([&] {
            ready.arrive_and_wait();
            result = run(argv, options);
        });
    }
    for (std::thread &runner : runners)
        runner.join();
    return results;
}

// Standard error of a view that may have waited for its turn, without the line that says so.
std::string after_any_wait(const std::string &err, const std::string &name)
{
    const std::string waited = waiting_for_turn(name);
    return err.starts_with(waited) ? err.substr(waited.size()) : err;
}

// What a view that shows nothing writes on standard output, by program.
std::string nothing_shown(const std::string &program)
{
    return program == SHOWANY_PATH ? parent_waiting + heading + gzip_waiting : gzip_waiting;
}

// Views of one archive started together take turns: the first shows the whole content, and
// the others, whose turn comes once gzip has removed the archive, fail as they would have
// one after the other, each after saying that it waits if it had to. Without turns a later gzip finds the FILE that the first is still
// writing, refuses with status 2, and the part already written is shown with status 0.
TEST_F(ViewerTest, ViewsOfOneArchiveAtOnceTakeTurns)
{
    const std::string content = random_text(std::size_t{1} << 20, 21);
    const std::string archive = gzip_bytes(content);
    const std::string missing = "gzip: s.gz: No such file or directory\n" + gzip_failed("s.gz", 1);
    for (const std::string program : {SHOWPACKED_PATH, SHOWANY_PATH}) {
        const std::string shown = program == SHOWANY_PATH ? relayed(content) : content + "\n";
        for (int count : {2, 8}) {
            for (int round = 0; round < 4; ++round) {
                SCOPED_TRACE(program + ", " + std::to_string(count) + " views, round " + std::to_string(round));
                std::filesystem::remove(dir / "s");
                write_file(dir / "s.gz", archive);
                int shown_count = 0;
                for (const RunResult &result : run_together({program, "s.gz"}, count, options)) {
                    if (result.status == 0) {
                        ++shown_count;
                        EXPECT_TRUE(same_bytes(result.out, shown));
                        EXPECT_EQ(result.err, "");
                        continue;
                    }
                    EXPECT_EQ(result.status, 1);
                    EXPECT_EQ(result.out, nothing_shown(program)) << "none of the content";
                    EXPECT_EQ(without_empty_lines(after_any_wait(result.err, "s.gz")), missing);
                }
                EXPECT_EQ(shown_count, 1);
                EXPECT_TRUE(same_bytes(read_file(dir / "s"), content));
                EXPECT_FALSE(file_exists(dir / "s.gz"));
            }
        }
    }
}

// An archive whose check sum is wrong: gzip writes FILE whole, finds the error at the end and
// removes FILE. Every view fails, however many run at once (those that waited say so first);
// none shows what gzip rejected.
TEST_F(ViewerTest, ACorruptArchiveIsNeverShownByViewsAtOnce)
{
    std::string archive = gzip_bytes(random_text(std::size_t{1} << 20, 22));
    archive[archive.size() - 8] = static_cast<char>(~archive[archive.size() - 8]);  // the CRC's first byte
    const std::string corrupt = "gzip: s.gz: invalid compressed data--crc error\n" + gzip_failed("s.gz", 1);
    for (const std::string program : {SHOWPACKED_PATH, SHOWANY_PATH}) {
        for (int count : {1, 2, 8}) {
            for (int round = 0; round < 3; ++round) {
                SCOPED_TRACE(program + ", " + std::to_string(count) + " views, round " + std::to_string(round));
                write_file(dir / "s.gz", archive);
                for (const RunResult &result : run_together({program, "s.gz"}, count, options)) {
                    EXPECT_EQ(result.status, 1);
                    EXPECT_EQ(result.out, nothing_shown(program)) << "none of the content";
                    EXPECT_EQ(without_empty_lines(after_any_wait(result.err, "s.gz")), corrupt);
                }
                EXPECT_FALSE(file_exists(dir / "s"));
                EXPECT_EQ(read_file(dir / "s.gz"), archive) << "the archive stays";
            }
        }
    }
}

// Another process that holds the lock on `archive` (flock(1) with `lock`: -s or -x), run
// through `user` (the words that change the user, or none), until the test closes its
// standard input; false after a test failure when it does not hold it.
bool hold_lock(Background &holder, const std::vector<std::string> &user, const std::string &lock,
               const std::string &archive)
{
    std::vector<std::string> argv = user;
    argv.insert(argv.end(), {"flock", lock, archive, "sh", "-c", "echo held; exec cat > /dev/null"});
    return start_background(holder, argv) && wait_for_text(holder, "held\n", false);
}

void release(Background &holder)
{
    close_fd(holder.in);
    EXPECT_EQ(read_to_end(holder), 0) << holder.err_text;
}

// flock needs only read access: anyone who can read an archive can hold every view of it up.
// The view says so at once, while the holder still holds the lock, then waits; once the lock
// is free it shows everything, as a view that never waited would.
TEST_F(ViewerTest, AViewHeldUpByAnotherUsersLockSaysSoThenShowsAll)
{
    if (const std::string why = why_no_other_user(); !why.empty())
        GTEST_SKIP() << why;
    const std::vector<std::string> other_user = as_another_user();
    const std::string content = random_text(300000, 23);
    for (const char *lock : {"-s", "-x"}) {
        for (const std::string program : {SHOWPACKED_PATH, SHOWANY_PATH}) {
            SCOPED_TRACE(program + ", flock " + lock);
            std::filesystem::remove(dir / "s");
            write_packed("s.gz", content);
            chmod((dir / "s.gz").c_str(), 0644);
            Background holder;
            ASSERT_TRUE(hold_lock(holder, other_user, lock, dir / "s.gz"));
            Background view;
            ASSERT_TRUE(start_background(view, {program, "s.gz"}, options));
            EXPECT_TRUE(wait_for_text(view, waiting_for_turn("s.gz"), true)) << view.err_text;
            EXPECT_EQ(wait_for_end(holder, 0ms), -1) << "the holder still holds the lock";
            EXPECT_EQ(view.out_text, "") << "nothing before the turn";
            EXPECT_FALSE(file_exists(dir / "s"));
            release(holder);
            EXPECT_EQ(read_to_end(view, 30s), 0);
            EXPECT_TRUE(same_bytes(view.out_text, program == SHOWANY_PATH ? relayed(content) : content + "\n"));
            EXPECT_EQ(view.err_text, waiting_for_turn("s.gz")) << "said once, and nothing more";
            EXPECT_TRUE(same_bytes(read_file(dir / "s"), content));
            EXPECT_FALSE(file_exists(dir / "s.gz"));
        }
    }
}

// Whether process `pid` is asleep (state 'S') within `timeout`; false once it has gone.
bool asleep_within(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (char state = process_state(pid); state != '\0' && state != 'Z'; state = process_state(pid)) {
        if (state == 'S')
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A view that waits for its turn ends at once by SIGINT or SIGTERM, to its process group or to
// showpacked, and leaves the archive as it was; a caller that ignores them keeps it waiting,
// to show everything once its turn comes. SIGTERM to showany alone ends showany only: its
// showpacked waits on, and then still replaces the archive.
TEST_F(ViewerTest, SignalsEndAViewThatWaitsForItsTurn)
{
    enum Target { group, showpacked, showany_alone };
    struct Case {
        const char *name;
        std::string program;
        int signal;
        Target target;
        bool ignored;
        int status;
        std::string out;
        bool archive_kept;
    };
    const std::string content = "content";
    const Case cases[] = {
        {"showpacked, SIGINT to its group", SHOWPACKED_PATH, SIGINT, group, false, 130, "", true},
        {"showpacked, SIGTERM to its group", SHOWPACKED_PATH, SIGTERM, group, false, 143, "", true},
        {"showpacked, SIGTERM to it", SHOWPACKED_PATH, SIGTERM, showpacked, false, 143, "", true},
        {"showany, SIGINT to its group", SHOWANY_PATH, SIGINT, group, false, 130, "", true},
        {"showany, SIGTERM to its group", SHOWANY_PATH, SIGTERM, group, false, 143, "", true},
        {"showany, SIGINT to its showpacked", SHOWANY_PATH, SIGINT, showpacked, false, 130,
         parent_waiting + heading, true},
        {"showany, SIGTERM to its showpacked", SHOWANY_PATH, SIGTERM, showpacked, false, 143,
         parent_waiting + heading, true},
        {"showpacked ignoring both, SIGINT to its group", SHOWPACKED_PATH, SIGINT, group, true, 0, content + "\n",
         false},
        {"showany ignoring both, SIGTERM to its group", SHOWANY_PATH, SIGTERM, group, true, 0, relayed(content),
         false},
        {"showany alone, SIGTERM", SHOWANY_PATH, SIGTERM, showany_alone, false, 143, "", false},
    };
    const std::string archive = gzip_bytes(content);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir / "s");
        write_file(dir / "s.gz", archive);
        Background holder;
        ASSERT_TRUE(hold_lock(holder, {}, "-s", dir / "s.gz"));
        RunOptions caller = options;
        if (c.ignored)
            caller.ignored_signals = {SIGINT, SIGTERM};
        Background view;
        ASSERT_TRUE(start_background(view, {c.program, "s.gz"}, caller));
        ASSERT_TRUE(wait_for_text(view, waiting_for_turn("s.gz"), true)) << view.err_text;
        // The line comes from showpacked: by now showany's child has become it.
        const std::vector<pid_t> children = children_of(view.pid);
        const pid_t packed = c.program == SHOWPACKED_PATH ? view.pid : children.empty() ? -1 : children[0];
        ASSERT_GT(packed, 0);
        kill(c.target == group ? -view.group : c.target == showpacked ? packed : view.pid, c.signal);
        if (c.status != 0) {
            EXPECT_EQ(wait_for_end(view), c.status);
        }
        if (c.target == showany_alone) {
            // It writes the line just before it blocks: on a loaded machine it may still be
            // on its way into flock, but it must get there and stay.
            EXPECT_TRUE(asleep_within(packed, 10s)) << "showpacked still waits for its turn";
        }
        release(holder);
        EXPECT_EQ(read_to_end(view), c.status);
        EXPECT_EQ(view.out_text, c.out);
        EXPECT_EQ(view.err_text, waiting_for_turn("s.gz"));
        if (c.archive_kept) {
            EXPECT_EQ(read_file(dir / "s.gz"), archive) << "the archive is untouched";
            EXPECT_FALSE(file_exists(dir / "s"));
        } else {
            EXPECT_EQ(read_file(dir / "s"), content);
            EXPECT_FALSE(file_exists(dir / "s.gz"));
        }
    }
}

}  // namespace
