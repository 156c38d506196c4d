// The viewers and their pages, built afresh from the sources and installed into a prefix.
#include "viewer_fixture.h"
#include "files.h"
#include "programs.h"
#include "run.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Built afresh from the sources in a folder of its own, then installed: the test's own build
// tree stays as it was. Then uninstalled: what the install wrote goes, with the folders it made,
// and the prefix stays with the folder that was there before.
TEST_F(HeavyViewerTest, InstalledViewersWorkFromAnotherDirectory)
{
    const std::string build = dir / "build";
    // A name that a glob would read as a pattern.
    const std::string prefix = dir / "prefix [1]";
    RunOptions quiet = options;
    quiet.timeout = 110s;
    std::filesystem::create_directories(prefix + "/share");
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
    // Where /proc is not mounted, from the path they were started by (this copy is built
    // without the sanitizers, whose runtime needs /proc).
    if (run_without_proc("exit 0", {}, options).status == 0) {
        const std::string on_path = "PATH=$1:$PATH; exec showany \"$2\"";
        write_packed("elsewhere/again.gz", "again");
        EXPECT_EQ(run_without_proc(on_path, {prefix + "/bin", "again.gz"}, options).out, relayed("again"));
        EXPECT_EQ(run_without_proc(on_path, {prefix + "/bin", "notes.txt"}, options).out, "packed\n");
    }
    for (const BuiltProgram &program : built_programs) {
        const std::string &page = program.name;
        SCOPED_TRACE(page);
        EXPECT_TRUE(file_exists(std::string(prefix).append("/bin/").append(page)));
        RunOptions manual = options;
        manual.env = {{"MANPATH", prefix + "/share/man"}, {"MANWIDTH", "80"}, {"MANPAGER", "cat"}};
        RunResult shown = run({"man", page}, manual);
        EXPECT_EQ(shown.status, 0) << shown.err;
        std::string title = page;
        for (char &c : title)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_TRUE(shown.out.starts_with(title + "(1)")) << shown.out.substr(0, 200);
    }
    // A file of the user's in a folder that the install made: it stays, and its folder.
    write_file(prefix + "/bin/mine", "kept");
    RunResult removed = run({CMAKE_COMMAND, "--build", build, "--target", "uninstall"}, quiet);
    ASSERT_EQ(removed.status, 0) << removed.out << removed.err;
    std::vector<std::string> left;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(prefix))
        left.push_back(entry.path().string().substr(prefix.size()));
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"/bin", "/bin/mine", "/share"}));
}

}  // namespace
