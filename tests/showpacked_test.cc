// showpacked: gzip -d in a child, then showplain on what gzip made; nothing shown unless gzip
// really decompressed.
#include "viewer_fixture.h"
#include "files.h"
#include "run.h"
#include "text.h"

#include <cstddef>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace {

// On a terminal standard output is line buffered, so the lines printed before an exec are already
// out when the exec replaces the process. The tests that use a pipe see fewer lines for that
// reason.
TEST_F(ViewerTest, ShowpackedOnATerminalShowsEveryStep)
{
    write_packed("notes.txt.gz", "first line\nsecond line\n");
    const std::string out = run_on_terminal(SHOWPACKED_PATH, "notes.txt.gz");
    // The parent's first line may come before, between or after the child's two.
    std::size_t child_first = out.find("Filho GZIP Iniciando...\n");
    std::size_t child_second = out.find("ARQUIVO: notes.txt.gz\n");
    EXPECT_NE(child_first, std::string::npos) << out;
    EXPECT_NE(child_second, std::string::npos) << out;
    EXPECT_LT(child_first, child_second) << out;
    EXPECT_NE(out.find(gzip_waiting), std::string::npos) << out;
    // The content ends in a newline of its own and showplain adds one more, hence two at the end.
    EXPECT_TRUE(out.ends_with("ARQUIVO: notes.txt\nfirst line\nsecond line\n\n")) << out;
    // The newline in the searched text matters: without it the search would also match the heading
    // for notes.txt.gz.
    EXPECT_LT(child_second, out.find("ARQUIVO: notes.txt\n")) << "the parent goes on once gzip ended";
    EXPECT_FALSE(file_exists(dir / "notes.txt.gz"));
    EXPECT_EQ(read_file(dir / "notes.txt"), "first line\nsecond line\n");
}

// Into a pipe or a file the progress lines wait in the stdio buffer, and a successful exec
// discards that buffer along with the old process image. Only what showplain writes is left.
TEST_F(ViewerTest, ShowpackedIntoAPipeOrFileOutputsOnlyTheContent)
{
    const std::string content = all_byte_values() + "end";
    for (bool to_file : {false, true}) {
        SCOPED_TRACE(to_file ? "file" : "pipe");
        // The previous round leaves notes.txt behind, and gzip would refuse to overwrite it.
        std::filesystem::remove(dir / "notes.txt");
        write_packed("notes.txt.gz", content);
        // The redirection goes into a copy, so the fixture's own options keep their value.
        RunOptions run_options = options;
        if (to_file)
            run_options.stdout_path = dir / "out";
        RunResult result = run({SHOWPACKED_PATH, "notes.txt.gz"}, run_options);
        EXPECT_TRUE(same_bytes(to_file ? read_file(dir / "out") : result.out, content + "\n"));
        EXPECT_EQ(result.status, 0);
        EXPECT_FALSE(file_exists(dir / "notes.txt.gz"));
    }
}

TEST_F(ViewerTest, ShowpackedRefusesNamesWithoutTheExtensionOrANameBeforeIt)
{
    write_file(dir / "notes.txt", "content");
    std::filesystem::create_directory(dir / "folder");
    write_packed("folder/.gz", "content");
    write_packed(".gz", "content");
    const std::string no_extension = "Nome de arquivo sem a extensão .gz: ";
    const std::string no_name = "Falta o nome do arquivo antes de .gz: ";
    // The extension is matched by case and with its dot, so notes.GZ and gz fail. In folder/.gz
    // the folder does not count as a name before the extension.
    const std::pair<std::string, std::string> cases[] = {
        {"notes.txt", no_extension}, {"gz", no_extension}, {"notes.GZ", no_extension},
        {"x", no_extension},         {".gz", no_name},     {"folder/.gz", no_name},
    };
    for (const auto &[name, refusal] : cases) {
        SCOPED_TRACE(name);
        RunResult result = run_in_dir(SHOWPACKED_PATH, {name});
        EXPECT_EQ(result.err, refusal + name + "\n");
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.status, 1);
    }
    EXPECT_EQ(read_file(dir / "notes.txt"), "content");
    // A gzip -d that succeeded would have removed its archive, so both still being there shows
    // that neither was decompressed.
    EXPECT_TRUE(file_exists(dir / ".gz") && file_exists(dir / "folder/.gz")) << "nothing was run";
}

// The exit status of gzip is not enough to decide: it ends with 2 both for trailing garbage, where
// the content is whole, and for an output file that already exists, where nothing was written.
TEST_F(ViewerTest, ShowpackedShowsNothingUnlessGzipReallyDecompressed)
{
    struct Case {
        const char *name;
        std::string archive;
        bool stale_file;   // an older notes.txt already on disk
        bool shown;
        std::string err;   // gzip's own report, then ours
    };
    const std::string good = gzip_bytes("fresh content");
    // A gzip stream ends in an 8 byte trailer with checksum and length. Cutting 6 bytes leaves the
    // compressed data whole but only 2 bytes of trailer, so gzip can decode the content yet not
    // verify it, and it must not be shown.
    const Case cases[] = {
        {"trailing garbage", good + "garbage", false, true,
         "gzip: notes.txt.gz: decompression OK, trailing garbage ignored\n"},
        {"corrupt", "this is not gzip data", false, false, "gzip: notes.txt.gz: not in gzip format\n" + gzip_failed("notes.txt.gz", 1)},
        {"truncated", good.substr(0, good.size() - 6), false, false,
         "gzip: notes.txt.gz: unexpected end of file\n" + gzip_failed("notes.txt.gz", 1)},
        {"already exists", good, true, false, "gzip: notes.txt already exists;\tnot overwritten\n" + gzip_failed("notes.txt.gz", 2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first case leaves a decompressed notes.txt, which would turn the later ones into the
        // "already exists" case.
        std::filesystem::remove(dir / "notes.txt");
        if (c.stale_file)
            write_file(dir / "notes.txt", "STALE");
        write_file(dir / "notes.txt.gz", c.archive);
        RunResult result = run_in_dir(SHOWPACKED_PATH, {"notes.txt.gz"});
        // gzip puts an empty line before some of its reports, so empty lines are left out of the
        // comparison.
        EXPECT_EQ(without_empty_lines(result.err), c.err);
        if (c.shown) {
            EXPECT_EQ(result.out, "fresh content\n");
            EXPECT_EQ(result.status, 0);
            continue;
        }
        EXPECT_EQ(result.out, gzip_waiting) << "and no content";
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(read_file(dir / "notes.txt.gz"), c.archive) << "the archive stays as it was";
        // The old file has the very name showplain would be given, so showing it would pass stale
        // content off as the archive's.
        if (c.stale_file) {
            EXPECT_EQ(read_file(dir / "notes.txt"), "STALE");
        }
    }
}

TEST_F(ViewerTest, ShowpackedWithoutGzipReportsAndFails)
{
    write_packed("notes.txt.gz", "content");
    // The folder does not exist, so the search for gzip ends in ENOENT and the child reports 127,
    // the shell's status for a command not found.
    options.env["PATH"] = dir / "nowhere";
    RunResult result = run_in_dir(SHOWPACKED_PATH, {"notes.txt.gz"});
    // Here the child's exec fails, so its buffered lines are written when it ends, ahead of the
    // parent's, which are still pending at that moment.
    EXPECT_EQ(result.out, "Filho GZIP Iniciando...\nARQUIVO: notes.txt.gz\n"
                          "Pai esperando filho GZIP executar...\n")
        << "processes that end without an exec write out their own pending lines";
    EXPECT_EQ(result.err, "exec GZIP: No such file or directory\n" + gzip_failed("notes.txt.gz", 127));
    EXPECT_EQ(result.status, 1);
}

TEST_F(ViewerTest, ArchivesThatAreNotRegularFilesAreRefused)
{
    std::filesystem::create_directory(dir / "folder.gz");
    // No process writes to this FIFO, so opening it for reading in the usual blocking way would
    // hang. The check of timed_out below covers that.
    ASSERT_EQ(mkfifo((dir / "fifo.gz").c_str(), 0600), 0);
    write_file(dir / "empty.gz", "");
    struct Case {
        const char *name;
        std::string gzip_report;
        int gzip_status;
    };
    // An empty file is a regular one, so gzip opens it and fails with an error, 1, where the other
    // two are skipped with a warning, 2.
    const Case cases[] = {
        {"folder.gz", "gzip: folder.gz is a directory -- ignored\n", 2},
        {"fifo.gz", "gzip: fifo.gz is not a directory or a regular file - ignored\n", 2},
        {"empty.gz", "gzip: empty.gz: unexpected end of file\n", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunResult result = run_in_dir(SHOWANY_PATH, {c.name});
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(without_empty_lines(result.err), c.gzip_report + gzip_failed(c.name, c.gzip_status));
        EXPECT_EQ(result.out, std::string(parent_waiting).append(heading).append(gzip_waiting));
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(file_exists(dir / c.name));
    }
}

}  // namespace
