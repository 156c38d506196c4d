// System calls made to fail on purpose, through the fault library: each failure is reported,
// and nothing is left behind.
#include "viewer_fixture.h"
#include "faults.h"
#include "files.h"
#include "run.h"
#include "text.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>

using namespace std::chrono_literals;

namespace {

TEST_F(ViewerTest, FailedForkOrPipeIsReportedAndChangesNothing)
{
    struct Case {
        const char *program;
        const char *call;
        std::string err;
        int status;
    };
    const Case cases[] = {
        {SHOWPACKED_PATH, "fork", "Erro no fork: Resource temporarily unavailable\n", 255},
        {SHOWANY_PATH, "fork", "Erro no fork: Resource temporarily unavailable\n", 255},
        {SHOWANY_PATH, "pipe", "Erro no pipe: Too many open files\n", 1},
    };
    const std::string archive = gzip_bytes("content");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.call);
        write_file(dir / "notes.txt.gz", archive);
        RunOptions fault_options = options;
        FaultPlan faults = preload_faults(fault_options, FAULT_INJECT_PATH, dir.path, {{"FAULT_CALL", c.call}});
        RunResult result = run({c.program, "notes.txt.gz"}, fault_options);
        if (!faults_reached(faults, c.program))
            GTEST_SKIP() << "the fault library did not reach " << c.program;
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(read_file(dir / "notes.txt.gz"), archive);
        EXPECT_FALSE(file_exists(dir / "notes.txt"));
        EXPECT_EQ(read_file(faults.report), "") << "no pipe end is left open";
    }
}

// Where the archive cannot be locked (a file system without locks), a view cannot know that
// no other view's gzip is writing FILE: gzip's status 0 still counts, its status 2 does not.
TEST_F(ViewerTest, WithoutTheArchivesLockOnlyGzipsSuccessCounts)
{
    const std::string good = gzip_bytes("content");
    struct Case {
        const char *name;
        std::string archive;
        std::string out;
        std::string err;
        int status;
    };
    const Case cases[] = {
        {"decompressed", good, "content\n", "", 0},
        {"trailing garbage", good + "garbage", gzip_waiting,
         "gzip: notes.gz: decompression OK, trailing garbage ignored\n" + gzip_failed("notes.gz", 2), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir / "notes");
        write_file(dir / "notes.gz", c.archive);
        RunOptions fault_options = options;
        FaultPlan faults = preload_faults(fault_options, FAULT_INJECT_PATH, dir.path, {{"FAULT_CALL", "flock"}});
        RunResult result = run({SHOWPACKED_PATH, "notes.gz"}, fault_options);
        if (!faults_reached(faults, SHOWPACKED_PATH))
            GTEST_SKIP() << "the fault library did not reach showpacked";
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(without_empty_lines(result.err), c.err);
        EXPECT_EQ(result.status, c.status);
        if (c.status != 0) {
            EXPECT_EQ(read_file(faults.report), "") << "the archive's descriptor is closed";
        }
    }
}

struct FaultCase {
    const char *name;
    const char *program;
    const char *file;
    std::map<std::string, std::string> fault;
    std::string err;
    int status;
};

TEST_F(ViewerTest, FaultsOnErrorPathsEndCleanly)
{
    const FaultCase cases[] = {
        // A write that moves nothing must not be retried forever.
        {"zero write", SHOWPLAIN_PATH, "plain.txt", {{"FAULT_CALL", "write"}},
         "Falha de escrita: Input/output error\n", 1},
        {"zero write in the relay", SHOWANY_PATH, "notes.gz", {{"FAULT_CALL", "write"}},
         "Falha de escrita: Input/output error\n", 1},
        // A free that changes errno between the failed exec and its report.
        {"errno changed by free", "alone/showany", "plain.txt", {{"FAULT_CALL", "free"}},
         "exec showplain: No such file or directory\n", 1},
        {"dup2 failed in both", SHOWANY_PATH, "notes.gz", {{"FAULT_CALL", "dup2"}},
         "Erro no dup2: Too many open files\nErro no dup2: Too many open files\n", 1},
    };
    programs_alone({SHOWANY_PATH});
    options.timeout = 10s;
    for (const FaultCase &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "plain.txt", "content");
        write_packed("notes.gz", "content");
        RunOptions fault_options = options;
        FaultPlan faults = preload_faults(fault_options, FAULT_INJECT_PATH, dir.path, c.fault);
        std::string program = c.program[0] == '/' ? c.program : dir / c.program;
        RunResult result = run({program, c.file}, fault_options);
        if (!faults_reached(faults, program))
            GTEST_SKIP() << "the fault library did not reach " << program;
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.status, c.status);
        if (std::string_view(c.program).ends_with("showany")) {
            EXPECT_EQ(read_file(faults.report), "") << "no pipe end and no unreaped child";
        }
        std::filesystem::remove(dir / "notes");
    }
}

// A write may move fewer bytes than asked, or be interrupted before it moved any: neither is a
// failure, and the rest is written. Into a file the copy goes through the buffer and write.
TEST_F(ViewerTest, ShortAndInterruptedWritesLoseNothing)
{
    const std::string content = random_text(300000, 11);
    struct Case {
        const char *name;
        std::map<std::string, std::string> fault;
    };
    const Case cases[] = {
        {"short writes", {{"FAULT_CALL", "write"}, {"FAULT_CHUNK", "1000"}}},
        {"interrupted writes", {{"FAULT_CALL", "write"}, {"FAULT_ERRNO", "EINTR"}, {"FAULT_TIMES", "3"}}},
    };
    for (const Case &c : cases) {
        for (const char *program : {SHOWPLAIN_PATH, SHOWANY_PATH}) {
            SCOPED_TRACE(std::string(c.name) + ", " + program);
            const bool packed = program == std::string(SHOWANY_PATH);
            std::filesystem::remove(dir / "data");
            if (packed)
                write_packed("data.gz", content);
            else
                write_file(dir / "data", content);
            RunOptions fault_options = options;
            fault_options.stdout_path = dir / "out";
            FaultPlan faults = preload_faults(fault_options, FAULT_INJECT_PATH, dir.path, c.fault);
            RunResult result = run({program, packed ? "data.gz" : "data"}, fault_options);
            if (!faults_reached(faults, program))
                GTEST_SKIP() << "the fault library did not reach " << program;
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.status, 0);
            EXPECT_TRUE(same_bytes(read_file(dir / "out"), packed ? relayed(content) : content + "\n"));
        }
    }
}

// The copy moves bytes in the kernel where it can and through a buffer where it cannot; a
// kernel call refused at once, or after part of the file, hands over to the buffer at the
// right byte. Each switch reached on purpose, the bytes checked exactly.
TEST_F(ViewerTest, EverySwitchOfTheCopyKeepsEveryByte)
{
    const std::string content = random_text((1 << 20) + 4321, 9);
    write_file(dir / "plain", content);
    write_packed("packed.gz", content);
    struct Case {
        const char *name;
        const char *program;  // showplain reads a file by sendfile, showany's relay a pipe by splice
        std::map<std::string, std::string> fault;
    };
    const Case cases[] = {
        {"sendfile refused", SHOWPLAIN_PATH, {{"FAULT_CALL", "sendfile"}, {"FAULT_ERRNO", "EINVAL"}}},
        {"sendfile missing", SHOWPLAIN_PATH, {{"FAULT_CALL", "sendfile"}, {"FAULT_ERRNO", "ENOSYS"}}},
        {"sendfile moving nothing", SHOWPLAIN_PATH, {{"FAULT_CALL", "sendfile"}, {"FAULT_ERRNO", "0"}}},
        {"sendfile stopping half-way", SHOWPLAIN_PATH,
         {{"FAULT_CALL", "sendfile"}, {"FAULT_ERRNO", "EXDEV"}, {"FAULT_CHUNK", "100000"}, {"FAULT_AFTER", "3"}}},
        {"sendfile in small pieces", SHOWPLAIN_PATH,
         {{"FAULT_CALL", "none"}, {"FAULT_CHUNK", "4093"}}},
        {"splice refused", SHOWANY_PATH, {{"FAULT_CALL", "splice"}, {"FAULT_ERRNO", "EINVAL"}}},
        {"splice stopping half-way", SHOWANY_PATH,
         {{"FAULT_CALL", "splice"}, {"FAULT_ERRNO", "EIO"}, {"FAULT_CHUNK", "5000"}, {"FAULT_AFTER", "7"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool packed = c.program == std::string(SHOWANY_PATH);
        std::filesystem::remove(dir / "packed");
        write_packed("packed.gz", content);
        RunOptions fault_options = options;
        FaultPlan faults = preload_faults(fault_options, FAULT_INJECT_PATH, dir.path, c.fault);
        RunResult result = run({c.program, packed ? "packed.gz" : "plain"}, fault_options);
        if (!faults_reached(faults, c.program))
            GTEST_SKIP() << "the fault library did not reach " << c.program;
        EXPECT_TRUE(same_bytes(result.out, packed ? relayed(content) : content + "\n"));
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
    }
}

}  // namespace
