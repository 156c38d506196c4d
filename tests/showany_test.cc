// showany: the choice of path by the extension, the pipe back from the chain, the heading,
// the chain's status, and the helpers found beside the program.
#include "viewer_fixture.h"
#include "files.h"
#include "run.h"
#include "text.h"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

TEST_F(ViewerTest, ShowanyChoosesThePathByTheLastExtension)
{
    struct Case {
        std::string name;
        bool packed;
    };
    const Case cases[] = {
        {"notes.txt", false},     {"notes.GZ", false}, {"notes.gz.bak", false},
        {"notes.gzip", false},    {"noextension", false}, {"folder.gz/inside", false},
        {"archive.tar.gz", true}, {"notes.gz", true},
    };
    std::filesystem::create_directory(dir / "folder.gz");
    const std::string content = "text of " + std::to_string(sizeof cases);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.packed)
            write_packed(c.name, content);
        else
            write_file(dir / c.name, content);
        RunResult result = run_in_dir(SHOWANY_PATH, {c.name});
        EXPECT_EQ(result.out, c.packed ? relayed(content) : content + "\n");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(file_exists(dir / c.name), !c.packed) << "only an archive is unpacked";
    }
}

TEST_F(ViewerTest, ShowanyRelaysEveryByteOfTheChain)
{
    const std::string contents[] = {"", all_byte_values(), random_text(4097, 3),
                                    random_text(3 << 20, 4)};
    for (const std::string &content : contents) {
        SCOPED_TRACE(content.size());
        std::filesystem::remove(dir / "data");
        write_packed("data.gz", content);
        RunResult result = run_in_dir(SHOWANY_PATH, {"data.gz"});
        EXPECT_TRUE(same_bytes(result.out, relayed(content)));
        EXPECT_EQ(result.status, 0);
    }
}

// The relay ends when the chain has written everything: its read sees the end of the pipe only
// once no process holds a write end, showany's own copy included.
TEST_F(ViewerTest, ShowanySeesTheEndOfThePipe)
{
    write_packed("notes.gz", "content");
    options.timeout = 20s;
    RunResult result = run_in_dir(SHOWANY_PATH, {"notes.gz"});
    EXPECT_FALSE(result.timed_out) << "showany still waits for the end of the pipe";
    EXPECT_EQ(result.out, relayed("content"));
    EXPECT_EQ(result.status, 0);
}

TEST_F(ViewerTest, ShowanyIntoAFilePutsTheHeadingBeforeTheBytes)
{
    const std::string content = random_text(200000, 5);
    for (bool append : {false, true}) {
        SCOPED_TRACE(append ? "appended" : "truncated");
        write_packed("notes.txt.gz", content);
        std::filesystem::remove(dir / "notes.txt");
        options.stdout_path = dir / "out";
        options.stdout_flags = O_WRONLY | (append ? O_APPEND : O_TRUNC);
        write_file(dir / "out", "old\n");
        RunResult result = run_in_dir(SHOWANY_PATH, {"notes.txt.gz"});
        EXPECT_TRUE(same_bytes(read_file(dir / "out"), (append ? "old\n" : "") + relayed(content)));
        EXPECT_EQ(result.status, 0);
    }
}

TEST_F(ViewerTest, ShowanyOnATerminalShowsTheWalkThrough)
{
    write_packed("notes.txt.gz", "hello\nworld");
    const std::string out = run_on_terminal(SHOWANY_PATH, "notes.txt.gz");
    // The first two lines come in either order, and stdio may write each in two pieces.
    EXPECT_NE(out.find(child_starting.substr(1)), std::string::npos) << out;
    EXPECT_NE(out.find(parent_waiting.substr(1)), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("\n\nPai recebeu: \nhello\nworld\n")) << out;
    EXPECT_EQ(out.find("GZIP"), std::string::npos) << "showpacked's lines are lost at its exec";
    EXPECT_FALSE(file_exists(dir / "notes.txt.gz"));
    EXPECT_EQ(read_file(dir / "notes.txt"), "hello\nworld");
}

TEST_F(ViewerTest, ShowanyEndsWithTheChainsStatus)
{
    write_file(dir / "corrupt.gz", "not gzip data");
    RunResult result = run_in_dir(SHOWANY_PATH, {"corrupt.gz"});
    EXPECT_EQ(result.out, parent_waiting + heading + gzip_waiting);
    EXPECT_EQ(without_empty_lines(result.err), "gzip: corrupt.gz: not in gzip format\n" + gzip_failed("corrupt.gz", 1));
    EXPECT_EQ(result.status, 1);

    // A name that is only the extension takes the compressed path, where showpacked refuses it.
    result = run_in_dir(SHOWANY_PATH, {".gz"});
    EXPECT_EQ(result.out, parent_waiting + heading);
    EXPECT_EQ(result.err, "Falta o nome do arquivo antes de .gz: .gz\n");
    EXPECT_EQ(result.status, 1);
}

TEST_F(ViewerTest, HelpersComeFromTheProgramsFolderNotTheCurrentOne)
{
    const std::string stray = "#!/bin/sh\necho STRAY\n";
    for (const char *name : {"showplain", "showpacked"}) {
        write_file(dir / name, stray);
        chmod((dir / name).c_str(), 0755);
    }
    write_file(dir / "notes.txt", "plain");
    write_packed("notes.gz", "packed");
    EXPECT_EQ(run_in_dir(SHOWANY_PATH, {"notes.txt"}).out, "plain\n");
    EXPECT_EQ(run_in_dir(SHOWANY_PATH, {"notes.gz"}).out, relayed("packed"));

    // And from the programs' own folder, with the files elsewhere.
    write_packed("again.gz", "again");
    options.cwd = std::filesystem::path(SHOWANY_PATH).parent_path().string();
    EXPECT_EQ(run({SHOWANY_PATH, dir / "again.gz"}, options).out, relayed("again"));
    EXPECT_EQ(run({"./showany", dir / "notes.txt"}, options).out, "plain\n");
}

TEST_F(ViewerTest, AHelperMissingBesideAViewerIsReported)
{
    struct Case {
        const char *name;
        std::vector<std::string> programs;  // copied alone into a folder
        const char *program;
        const char *file;
        std::string out;
        std::string err;
        int status;
        bool archive_kept;
    };
    const Case cases[] = {
        {"showany, plain file, no showplain", {SHOWPACKED_PATH, SHOWANY_PATH}, "showany", "plain.txt", "",
         "exec showplain: No such file or directory\n", 1, true},
        {"showpacked, no showplain", {SHOWPACKED_PATH, SHOWANY_PATH}, "showpacked", "notes.txt.gz",
         "Pai esperando filho GZIP executar...\nARQUIVO: notes.txt\n", "exec showplain: No such file or directory\n",
         1, false},
        {"showany, archive, no showpacked", {SHOWPLAIN_PATH, SHOWANY_PATH}, "showany", "notes.txt.gz",
         parent_waiting + heading + child_starting, "exec GZIP: No such file or directory\n", 127, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir / "alone");
        std::filesystem::remove(dir / "notes.txt");
        std::string bin = programs_alone(c.programs);
        write_file(dir / "plain.txt", "content");
        write_packed("notes.txt.gz", "content");
        RunResult result = run_in_dir(bin + "/" + c.program, {c.file});
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(file_exists(dir / "notes.txt.gz"), c.archive_kept) << "showpacked had already decompressed";
    }
}

// How showany fails where its own folder is unknown, by file: on the compressed path it is
// its child that fails, before it becomes showpacked, and the child's pending line is relayed.
struct FolderUnknown {
    const char *file;
    std::string out;
    int status;
};

std::vector<FolderUnknown> folder_unknown_cases()
{
    return {{"notes.txt", "", 1}, {"notes.txt.gz", parent_waiting + heading + child_starting, 127}};
}

// Where /proc is mounted, a link that cannot be read keeps its report: no other way is tried.
TEST_F(ViewerTest, HelpersAreFoundBesideAViewerWhosePathIsTooLongToRead)
{
    // Run through relative names from a folder deeper than /proc/self/exe can tell.
    const std::string script =
        "top=$PWD; d=$(printf '%0250d' 0); for i in $(seq 18); do mkdir $d && cd $d || exit 9; done; "
        "cp \"$0\" \"$1\" . || exit 9; echo deep > notes.txt; gzip -k notes.txt; ./showany \"$2\"; status=$?; "
        "cd \"$top\" && rm -rf $d; exit $status";
    for (const FolderUnknown &c : folder_unknown_cases()) {
        SCOPED_TRACE(c.file);
        RunResult result = run_in_dir("/bin/bash", {"-c", script, SHOWPLAIN_PATH, SHOWANY_PATH, c.file});
        // AddressSanitizer's runtime, where it is built in, cannot read the path either and says so.
        const std::string sanitizer_note = "WARNING: reading executable name failed with errno 36";
        while (result.err.starts_with("==") && result.err.find(sanitizer_note) != std::string::npos)
            result.err.erase(0, result.err.find('\n') + 1);
        EXPECT_EQ(result.err, "Falha ao ler /proc/self/exe: File name too long\n");
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.status, c.status);
    }
}

// The sanitizers' runtime reads /proc as the program starts, and cannot run without it.
constexpr bool sanitized_build = SANITIZED_BUILD;

// Views run where /proc is not mounted, with stray helpers in the current folder that must
// never run: each leaves the file "trapped" behind.
class WithoutProcTest : public ViewerTest {
protected:
    void SetUp() override
    {
        ViewerTest::SetUp();
        if (sanitized_build)
            GTEST_SKIP() << "the sanitizers' runtime cannot start without /proc";
        if (run_without_proc("exit 0", {}, options).status != 0)
            GTEST_SKIP() << "needs root and unshare, to unmount /proc in a mount namespace of its own";
        for (const char *name : {"showplain", "showpacked"}) {
            write_file(dir / name, "#!/bin/sh\necho TRAP; touch trapped\n");
            chmod((dir / name).c_str(), 0755);
        }
    }
};

// Without /proc a viewer finds its helpers from the path it was started by, which the kernel
// hands it, with links followed and a relative path taken from the starting folder: however it
// is started, never from argv[0], and never a stray helper in the current folder.
TEST_F(WithoutProcTest, HelpersAreFoundFromTheStartingPath)
{
    // Each is run in the test's folder with $1 the viewers' folder, $2 the viewer, $3 the file.
    const std::pair<const char *, const char *> ways[] = {
        {"from the viewers' own folder", "f=$PWD/$3; cd \"$1\" && exec ./\"$2\" \"$f\""},
        {"from another folder", "exec \"$1/$2\" \"$3\""},
        {"through a symbolic link elsewhere", "mkdir -p links && ln -sf \"$1/$2\" links/ && exec links/\"$2\" \"$3\""},
        {"through a relative PATH entry", "PATH=$(realpath --relative-to=. \"$1\"):$PATH; exec \"$2\" \"$3\""},
        {"with a false argv[0]", "exec -a \"./$2\" \"$1/$2\" \"$3\""},
    };
    struct Run {
        const char *program;
        const char *file;
        std::string out;
    };
    const Run runs[] = {
        {"showany", "notes.txt", "plain\n"},
        {"showany", "notes.gz", relayed("packed")},
        {"showpacked", "notes.gz", "packed\n"},
    };
    const std::string viewers = std::filesystem::path(SHOWANY_PATH).parent_path().string();
    write_file(dir / "notes.txt", "plain");
    for (const auto &[way, script] : ways) {
        for (const Run &r : runs) {
            SCOPED_TRACE(std::string(r.program) + " " + r.file + ", " + way);
            std::filesystem::remove(dir / "notes");
            write_packed("notes.gz", "packed");
            RunResult result = run_without_proc(script, {viewers, r.program, r.file}, options);
            EXPECT_EQ(result.out, r.out);
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.status, 0);
            EXPECT_FALSE(file_exists(dir / "trapped")) << "a helper from the current folder ran";
        }
    }
}

// Where neither /proc nor the starting path tells the folder (a program started from a
// descriptor, whose path names /dev/fd, itself a link into /proc), a view fails as it does
// where /proc/self/exe cannot be read, and never tries the current folder.
TEST_F(WithoutProcTest, WithoutAStartingPathAViewFails)
{
    const std::string from_descriptor =
        "exec python3 -c 'import os, sys; os.execve(os.open(sys.argv[1], os.O_RDONLY), sys.argv[1:], os.environ)' \"$@\"";
    write_file(dir / "notes.txt", "plain");
    write_packed("notes.txt.gz", "packed");
    for (const FolderUnknown &c : folder_unknown_cases()) {
        SCOPED_TRACE(c.file);
        RunResult result = run_without_proc(from_descriptor, {SHOWANY_PATH, c.file}, options);
        EXPECT_EQ(result.err, "Falha ao ler /proc/self/exe: No such file or directory\n");
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.status, c.status);
        EXPECT_FALSE(file_exists(dir / "trapped")) << "a helper from the current folder ran";
    }
    EXPECT_TRUE(file_exists(dir / "notes.txt.gz")) << "the archive stays";
}

TEST_F(HeavyViewerTest, SixtyFourViewersAtOnceEachGetTheirOwnBytes)
{
    const int count = 64;
    std::vector<std::string> contents;
    for (int i = 0; i < count; ++i) {
        contents.push_back(random_text((2 << 20) + static_cast<std::size_t>(i) * 4099, 100 + i));
        write_packed("load" + std::to_string(i) + ".gz", contents.back());
    }
    std::vector<RunResult> results(count);
    std::vector<std::thread> runners;
    runners.reserve(count);
    for (int i = 0; i < count; ++i) {
        runners.emplace_back([&, i] {
            RunOptions own = options;
            own.stdout_path = dir / ("out" + std::to_string(i));
            own.timeout = 120s;
            results[i] = run({SHOWANY_PATH, "load" + std::to_string(i) + ".gz"}, own);
        });
    }
    for (std::thread &runner : runners)
        runner.join();
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i].status, 0);
        EXPECT_TRUE(same_bytes(read_file(dir / ("out" + std::to_string(i))), relayed(contents[i])));
    }
}

}  // namespace
