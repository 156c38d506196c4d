// The file viewers, run as built, on real files, through real pipes, files and a terminal,
// with the real gzip.
#include "support.h"

#include <csignal>
#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <vector>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const std::string parent_waiting = "\nPai esperando filho escrever na saída padrão...\n";
const std::string heading = "\nPai recebeu: \n";
const std::string child_starting = "\nFilho iniciando execução do exec\n";

// What showany writes into a pipe or a file for a compressed file holding `content`.
std::string relayed(const std::string &content)
{
    return parent_waiting + heading + content + "\n";
}

// Standard error without its empty lines: gzip sets some of its reports off with one, or not,
// depending on what its standard error is.
std::string without_empty_lines(std::string text)
{
    for (std::size_t at; (at = text.find("\n\n")) != std::string::npos;)
        text.erase(at, 1);
    if (text.starts_with('\n'))
        text.erase(0, 1);
    return text;
}

std::string all_byte_values()
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<char>(i));
    return bytes;
}

std::string random_text(std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string text(size, '\0');
    for (char &c : text)
        c = static_cast<char>(generator());
    return text;
}

class ViewerTest : public ::testing::Test {
protected:
    TempDir dir;
    RunOptions options;

    void SetUp() override { options.cwd = dir.path; }

    RunResult run_in_dir(const std::string &program, const std::vector<std::string> &args)
    {
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv, options);
    }

    void write_packed(const std::string &name, const std::string &content)
    {
        write_file(dir / name, gzip_bytes(content));
    }

    // A folder holding copies of just the named programs.
    std::string programs_alone(const std::vector<std::string> &paths)
    {
        std::string bin = dir / "alone";
        std::filesystem::create_directory(bin);
        for (const std::string &path : paths)
            std::filesystem::copy_file(path, bin + "/" + std::filesystem::path(path).filename().string());
        return bin;
    }

    // Runs `program NAME` on a real terminal to its end; what the terminal showed.
    std::string run_on_terminal(const std::string &program, const std::string &name)
    {
        Pty pty;
        EXPECT_TRUE(start_pty(pty, {program, name}, options));
        EXPECT_EQ(wait_exit(pty), 0);
        return pty.output;
    }

    // A path of more than `length` bytes through nested folders, below dir.
    std::string deep_folder(std::size_t length)
    {
        std::string path = dir.path;
        while (path.size() < length) {
            path += "/" + std::string(200, 'd');
            std::filesystem::create_directory(path);
        }
        return path;
    }
};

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

TEST_F(ViewerTest, ShowplainPrintsEveryByteThenOneNewline)
{
    struct Case {
        const char *name;
        std::string content;
    };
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

TEST_F(ViewerTest, ShowplainPrintsFilesWithoutAKnownSizeWhole)
{
    RunResult proc = run({SHOWPLAIN_PATH, "/proc/self/mountinfo"}, options);
    EXPECT_GT(proc.out.size(), 1u);
    EXPECT_EQ(proc.out.back(), '\n');
    EXPECT_EQ(proc.status, 0);
    EXPECT_EQ(run({SHOWPLAIN_PATH, "/proc/version"}, options).out, read_file("/proc/version") + "\n");

    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::string content = random_text(300000, 2);
    std::thread writer([&] { write_file(dir / "fifo", content); });
    RunResult fifo = run({SHOWPLAIN_PATH, "fifo"}, options);
    writer.join();
    EXPECT_TRUE(same_bytes(fifo.out, content + "\n"));
    EXPECT_EQ(fifo.status, 0);
}

TEST_F(ViewerTest, ShowplainPrintsAFileLargerThanOneReadCanReturn)
{
    std::string path = dir / "big";
    write_file(path, "");
    ASSERT_EQ(truncate(path.c_str(), (off_t{2} << 30) + 4096), 0);
    std::ofstream(path, std::ios::app) << "THE-END";
    std::string command = std::string(SHOWPLAIN_PATH) + " big | tail -c 8; " + SHOWPLAIN_PATH + " big | wc -c";
    RunResult result = run({"/bin/sh", "-c", command}, options);
    EXPECT_EQ(result.out, "THE-END\n" + std::to_string((2ull << 30) + 4096 + 7 + 1) + "\n");
}

TEST_F(ViewerTest, ShowplainReportsTheRealCauseAndFails)
{
    std::filesystem::create_directory(dir / "folder");
    struct Case {
        std::string name;
        std::string reason;
    };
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
    EXPECT_NE(out.find("Pai esperando filho GZIP executar...\n"), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("ARQUIVO: notes.txt\nfirst line\nsecond line\n\n")) << out;
    EXPECT_LT(child_second, out.find("ARQUIVO: notes.txt\n")) << "the parent goes on once gzip ended";
    EXPECT_FALSE(file_exists(dir / "notes.txt.gz"));
    EXPECT_EQ(read_file(dir / "notes.txt"), "first line\nsecond line\n");
}

TEST_F(ViewerTest, ShowpackedIntoAPipeOrFileOutputsOnlyTheContent)
{
    const std::string content = all_byte_values() + "end";
    for (bool to_file : {false, true}) {
        SCOPED_TRACE(to_file ? "file" : "pipe");
        std::filesystem::remove(dir / "notes.txt");
        write_packed("notes.txt.gz", content);
        RunOptions run_options = options;
        if (to_file)
            run_options.stdout_path = dir / "out";
        RunResult result = run({SHOWPACKED_PATH, "notes.txt.gz"}, run_options);
        EXPECT_TRUE(same_bytes(to_file ? read_file(dir / "out") : result.out, content + "\n"));
        EXPECT_EQ(result.status, 0);
        EXPECT_FALSE(file_exists(dir / "notes.txt.gz"));
    }
}

TEST_F(ViewerTest, ShowpackedRefusesNamesWithoutTheExtension)
{
    write_file(dir / "notes.txt", "content");
    for (std::string name : {"notes.txt", "gz", ".gz", "notes.GZ", "x"}) {
        SCOPED_TRACE(name);
        RunResult result = run_in_dir(SHOWPACKED_PATH, {name});
        EXPECT_EQ(result.err, "Nome de arquivo sem a extensão .gz: " + name + "\n");
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.status, 1);
    }
    EXPECT_EQ(read_file(dir / "notes.txt"), "content");
}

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
    const std::string failed = "Falha ao descompactar notes.txt.gz: gzip terminou com status ";
    const Case cases[] = {
        {"trailing garbage", good + "garbage", false, true,
         "gzip: notes.txt.gz: decompression OK, trailing garbage ignored\n"},
        {"corrupt", "this is not gzip data", false, false, "gzip: notes.txt.gz: not in gzip format\n" + failed + "1\n"},
        {"truncated", good.substr(0, good.size() - 6), false, false,
         "gzip: notes.txt.gz: unexpected end of file\n" + failed + "1\n"},
        {"already exists", good, true, false, "gzip: notes.txt already exists;\tnot overwritten\n" + failed + "2\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir / "notes.txt");
        if (c.stale_file)
            write_file(dir / "notes.txt", "STALE");
        write_file(dir / "notes.txt.gz", c.archive);
        RunResult result = run_in_dir(SHOWPACKED_PATH, {"notes.txt.gz"});
        EXPECT_EQ(without_empty_lines(result.err), c.err);
        if (c.shown) {
            EXPECT_EQ(result.out, "fresh content\n");
            EXPECT_EQ(result.status, 0);
            continue;
        }
        EXPECT_EQ(result.out, "Pai esperando filho GZIP executar...\n") << "and no content";
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(read_file(dir / "notes.txt.gz"), c.archive) << "the archive stays as it was";
        if (c.stale_file) {
            EXPECT_EQ(read_file(dir / "notes.txt"), "STALE");
        }
    }
}

TEST_F(ViewerTest, ShowpackedWithoutGzipReportsAndFails)
{
    write_packed("notes.txt.gz", "content");
    options.env["PATH"] = dir / "nowhere";
    RunResult result = run_in_dir(SHOWPACKED_PATH, {"notes.txt.gz"});
    EXPECT_EQ(result.out, "Filho GZIP Iniciando...\nARQUIVO: notes.txt.gz\n"
                          "Pai esperando filho GZIP executar...\n")
        << "processes that end without an exec write out their own pending lines";
    EXPECT_EQ(result.err, "exec GZIP: No such file or directory\n"
                          "Falha ao descompactar notes.txt.gz: gzip terminou com status 127\n");
    EXPECT_EQ(result.status, 1);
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
    EXPECT_EQ(result.out, parent_waiting + heading + "Pai esperando filho GZIP executar...\n");
    EXPECT_EQ(without_empty_lines(result.err), "gzip: corrupt.gz: not in gzip format\n"
                          "Falha ao descompactar corrupt.gz: gzip terminou com status 1\n");
    EXPECT_EQ(result.status, 1);

    // A name that is only the extension takes the compressed path, where showpacked refuses it.
    result = run_in_dir(SHOWANY_PATH, {".gz"});
    EXPECT_EQ(result.out, parent_waiting + heading);
    EXPECT_EQ(result.err, "Nome de arquivo sem a extensão .gz: .gz\n");
    EXPECT_EQ(result.status, 1);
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

}  // namespace

// Faults, bad input and load.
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
        std::string sentinel = dir / "sentinel";
        std::string report = dir / "report";
        std::filesystem::remove(sentinel);
        write_file(dir / "notes.txt.gz", archive);
        RunOptions fault_options = options;
        fault_options.preload = {FAULT_INJECT_PATH};
        fault_options.env = {{"FAULT_CALL", c.call}, {"FAULT_SENTINEL", sentinel}, {"FAULT_REPORT", report}};
        RunResult result = run({c.program, "notes.txt.gz"}, fault_options);
        if (!file_exists(sentinel))
            GTEST_SKIP() << "the fault library was not preloaded";
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(read_file(dir / "notes.txt.gz"), archive);
        EXPECT_FALSE(file_exists(dir / "notes.txt"));
        EXPECT_EQ(read_file(report), "") << "no pipe end is left open";
    }
}

TEST_F(ViewerTest, AnyBytesInANameReachTheFile)
{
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
        std::filesystem::remove(dir / name);
        write_packed(name + ".gz", content);
        RunResult packed = run_in_dir(SHOWANY_PATH, {name + ".gz"});
        EXPECT_EQ(packed.out, relayed(content));
        EXPECT_EQ(packed.status, 0);
        EXPECT_EQ(read_file(dir / name), content);
    }
    EXPECT_FALSE(file_exists(dir / "pwned")) << "no name may reach a shell";
}

TEST_F(ViewerTest, LongPathsWorkOrFailClearly)
{
    const std::string folder_600 = deep_folder(600);
    const std::string folder_4000 = deep_folder(3990);
    const std::string component = std::string(300, 'n') + ".gz";  // over the 255 of a name
    const std::string gzip_waiting = "Pai esperando filho GZIP executar...\n";
    const std::string too_long = "gzip: " + component + ": File name too long\nFalha ao descompactar " + component +
                                 ": gzip terminou com status 1\n";
    // gzip itself takes no path of 4000 bytes: its own report, then ours, and nothing shown.
    const std::string deep_archive = folder_4000 + "/b.txt.gz";
    const std::string gzip_too_long = "gzip: " + deep_archive + ": file name too long\nFalha ao descompactar " +
                                      deep_archive + ": gzip terminou com status 1\n";
    struct Case {
        const char *program;
        std::string name;
        bool packed;
        std::string out;
        std::string err;
        int status;
    };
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

TEST_F(ViewerTest, UnreadableFileIsReportedForAnUnprivilegedUser)
{
    write_file(dir / "secret", "secret");
    chmod((dir / "secret").c_str(), 0600);
    chmod(dir.path.c_str(), 0755);
    std::vector<std::string> argv = {SHOWPLAIN_PATH, "secret"};
    if (geteuid() == 0) {
        if (std::system("command -v setpriv >/dev/null") != 0)
            GTEST_SKIP() << "running as root without setpriv";
        argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    } else {
        chmod((dir / "secret").c_str(), 0);
    }
    RunResult result = run(argv, options);
    EXPECT_EQ(result.err, "Falha de leitura: Permission denied\n");
    EXPECT_EQ(result.out, "\n");
    EXPECT_EQ(result.status, 1);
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
            std::filesystem::remove(dir / "plain");
            write_file(dir / "plain.gz", archive);
            std::string name = program == std::string(SHOWPLAIN_PATH) ? "plain.txt" : "plain.gz";
            RunOptions failing = options;
            failing.stdout_path = c.stdout_path;
            failing.stdout_closed = c.stdout_path.empty();
            RunResult result = run({program, name}, failing);
            EXPECT_EQ(result.err, c.err);
            EXPECT_EQ(result.status, 1);
            EXPECT_FALSE(result.timed_out);
        }
    }
}

TEST_F(ViewerTest, ReaderThatGoesAwayEndsTheViewers)
{
    write_file(dir / "plain", random_text(8 << 20, 6));
    write_packed("packed.gz", random_text(8 << 20, 7));
    const std::string script = std::string(SHOWPLAIN_PATH) + " plain | head -c 1 >/dev/null; echo ${PIPESTATUS[0]}; " +
                               SHOWANY_PATH + " packed.gz | head -c 1 >/dev/null; echo ${PIPESTATUS[0]}";
    options.timeout = 60s;
    RunResult result = run({"/bin/bash", "-c", script}, options);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.out, "141\n141\n") << "killed by the broken pipe, like cat";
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
    const std::string refused = "Falha de leitura: self é também a saída padrão\n";
    options.file_size_limit = 1 << 20;
    for (const char *program : {SHOWPLAIN_PATH, SHOWANY_PATH}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(program) + ", " + c.name);
            write_file(dir / "self", "content\n");
            RunOptions self = options;
            self.stdout_path = dir / "self";
            self.stdout_flags = c.flags;
            self.stdout_at_end = c.at_end;
            RunResult result = run({program, "self"}, self);
            EXPECT_EQ(result.err, refused);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(read_file(dir / "self"), "content\n");
        }
        SCOPED_TRACE(std::string(program) + ", a shell's exec >FILE");
        const std::string script = "ulimit -f 1024; exec >self; echo Report:; \"$0\" self";
        RunResult shell = run({"/bin/sh", "-c", script, program}, options);
        EXPECT_EQ(shell.err, refused);
        EXPECT_EQ(shell.status, 1);
        EXPECT_EQ(read_file(dir / "self"), "Report:\n");
    }
    // An empty file holds nothing to read back: it gets the one newline.
    write_file(dir / "self", "");
    options.stdout_path = dir / "self";
    options.stdout_flags = O_WRONLY | O_APPEND;
    RunResult empty = run_in_dir(SHOWPLAIN_PATH, {"self"});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(read_file(dir / "self"), "\n");
}

TEST_F(ViewerTest, ArchivesThatAreNotRegularFilesAreRefused)
{
    std::filesystem::create_directory(dir / "folder.gz");
    ASSERT_EQ(mkfifo((dir / "fifo.gz").c_str(), 0600), 0);
    write_file(dir / "empty.gz", "");
    struct Case {
        const char *name;
        std::string gzip_report;
        int gzip_status;
    };
    const Case cases[] = {
        {"folder.gz", "gzip: folder.gz is a directory -- ignored\n", 2},
        {"fifo.gz", "gzip: fifo.gz is not a directory or a regular file - ignored\n", 2},
        {"empty.gz", "gzip: empty.gz: unexpected end of file\n", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunResult result = run_in_dir(SHOWANY_PATH, {c.name});
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(without_empty_lines(result.err), c.gzip_report + "Falha ao descompactar " + c.name + ": gzip terminou com status " +
                                  std::to_string(c.gzip_status) + "\n");
        EXPECT_EQ(result.out, parent_waiting + heading + "Pai esperando filho GZIP executar...\n");
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(file_exists(dir / c.name));
    }
}

TEST_F(ViewerTest, SixtyFourViewersAtOnceEachGetTheirOwnBytes)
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

// Built afresh from the sources in a folder of its own, then installed: the test's own build
// tree stays as it was.
TEST_F(ViewerTest, InstalledViewersWorkFromAnotherDirectory)
{
    const std::string build = dir / "build";
    const std::string prefix = dir / "prefix";
    RunOptions quiet = options;
    quiet.timeout = 110s;
    for (const std::vector<std::string> &step : {
             std::vector<std::string>{CMAKE_COMMAND, "-S", SOURCE_DIR, "-B", build, "-DBUILD_TESTING=OFF"},
             std::vector<std::string>{CMAKE_COMMAND, "--build", build, "-j", "2"},
             std::vector<std::string>{CMAKE_COMMAND, "--install", build, "--prefix", prefix},
         }) {
        RunResult result = run(step, quiet);
        ASSERT_EQ(result.status, 0) << step[1] << ": " << result.out << result.err;
    }
    std::filesystem::create_directory(dir / "elsewhere");
    options.cwd = dir / "elsewhere";
    write_file(dir / "elsewhere/notes.txt", "installed");
    write_packed("elsewhere/notes.txt.gz.tmp", "packed");
    std::filesystem::remove(dir / "elsewhere/notes.txt");
    std::filesystem::rename(dir / "elsewhere/notes.txt.gz.tmp", dir / "elsewhere/notes.txt.gz");
    EXPECT_EQ(run({prefix + "/bin/showany", "notes.txt.gz"}, options).out, relayed("packed"));
    EXPECT_EQ(run({prefix + "/bin/showany", "notes.txt"}, options).out, "packed\n");
    EXPECT_TRUE(file_exists(prefix + "/bin/main"));
    for (const char *page : {"main", "showplain", "showpacked", "showany"}) {
        SCOPED_TRACE(page);
        RunOptions manual = options;
        manual.env = {{"MANPATH", prefix + "/share/man"}, {"MANWIDTH", "80"}, {"MANPAGER", "cat"}};
        RunResult shown = run({"man", page}, manual);
        EXPECT_EQ(shown.status, 0) << shown.err;
        std::string title = page;
        for (char &c : title)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_TRUE(shown.out.starts_with(title + "(1)")) << shown.out.substr(0, 200);
    }
}

}  // namespace

// What the caller hands the programs: signal dispositions, descriptors, environment, limits.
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
        {"an odd environment", [](RunOptions &o) {
             o.env["POSIXLY_CORRECT"] = "1";
             o.env["LC_ALL"] = "pt_BR.UTF-8";
             o.env["TERM"] = "";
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
            EXPECT_EQ(result.out, "Pai esperando filho GZIP executar...\n");
            EXPECT_EQ(without_empty_lines(result.err), "gzip: notes already exists;\tnot overwritten\n"
                                  "Falha ao descompactar notes.gz: gzip terminou com status 2\n");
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

TEST_F(ViewerTest, HelpersAreFoundBesideAViewerWhosePathIsTooLongToRead)
{
    // Run through relative names from a folder deeper than /proc/self/exe can tell.
    const std::string script =
        "top=$PWD; d=$(printf '%0250d' 0); for i in $(seq 18); do mkdir $d && cd $d || exit 9; done; "
        "cp \"$0\" \"$1\" . || exit 9; echo deep > notes.txt; ./showany notes.txt; status=$?; "
        "cd \"$top\" && rm -rf $d; exit $status";
    RunResult result = run_in_dir("/bin/bash", {"-c", script, SHOWPLAIN_PATH, SHOWANY_PATH});
    // AddressSanitizer's runtime, where it is built in, cannot read the path either and says so.
    const std::string sanitizer_note = "WARNING: reading executable name failed with errno 36";
    if (result.err.starts_with("==") && result.err.find(sanitizer_note) != std::string::npos)
        result.err.erase(0, result.err.find('\n') + 1);
    EXPECT_EQ(result.err, "Falha ao ler /proc/self/exe: File name too long\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 1);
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
        std::string sentinel = dir / "sentinel";
        std::string report = dir / "report";
        std::filesystem::remove(sentinel);
        RunOptions fault_options = options;
        fault_options.preload = {FAULT_INJECT_PATH};
        fault_options.env = c.fault;
        fault_options.env["FAULT_SENTINEL"] = sentinel;
        fault_options.env["FAULT_REPORT"] = report;
        std::string program = c.program[0] == '/' ? c.program : dir / c.program;
        RunResult result = run({program, c.file}, fault_options);
        if (!file_exists(sentinel))
            GTEST_SKIP() << "the fault library was not preloaded";
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.status, c.status);
        if (std::string_view(c.program).ends_with("showany")) {
            EXPECT_EQ(read_file(report), "") << "no pipe end and no unreaped child";
        }
        std::filesystem::remove(dir / "notes");
    }
}

}  // namespace

// The walk-through as tools/trace tells it: every step there, each process's steps in their
// order, and the steps that wait for another process after it.
namespace {

TEST(Trace, TellsTheStoryOfTheWalkThroughInAPossibleOrder)
{
    const std::string bin = std::filesystem::path(SHOWANY_PATH).parent_path().string();
    RunResult result = run({std::string(SOURCE_DIR) + "/tools/trace", bin});
    ASSERT_EQ(result.status, 0) << result.err;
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

}  // namespace
