/*
 * Supplies the texts that viewer tests compare output with, and the helpers that set up folders,
 * archives, users and processes around a viewer run. The fixture's methods work in dir and start
 * viewers through run() or a pseudo-terminal, passing the shared options whose working folder
 * SetUp points at dir. For a run as another user, why_no_other_user() has to come first, because
 * it also makes dir searchable by others.
 */
#include "viewer_fixture.h"

#include "programs.h"
#include "pseudo_terminal.h"

#include <cstdlib>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

const std::string parent_waiting = "\nPai esperando filho escrever na saída padrão...\n";
const std::string heading = "\nPai recebeu: \n";
const std::string child_starting = "\nFilho iniciando execução do exec\n";
const std::string gzip_waiting = "Pai esperando filho GZIP executar...\n";

std::string waiting_for_turn(const std::string &name)
{
    return "Aguardando a vez de " + name + ": outro processo o está usando\n";
}

std::string relayed(const std::string &content)
{
    return parent_waiting + heading + content + "\n";
}

std::string gzip_failed(const std::string &name, int status)
{
    return "Falha ao descompactar " + name + ": gzip terminou com status " + std::to_string(status) + "\n";
}

std::string without_empty_lines(std::string text)
{
    // Each search starts again from the front, so a run of any length shrinks to one newline:
    // "\n\na\n\n\nb" becomes "\na\nb", and the step below drops the leading one.
    for (std::size_t at; (at = text.find("\n\n")) != std::string::npos;)
        text.erase(at, 1);
    if (text.starts_with('\n'))
        text.erase(0, 1);
    return text;
}

std::vector<std::string> as_another_user()
{
    if (geteuid() != 0 || std::system("command -v setpriv >/dev/null") != 0)
        return {};
    return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

std::string unreachable_for_others(const std::string &path)
{
    for (std::filesystem::path folder = std::filesystem::absolute(path);; folder = folder.parent_path()) {
        struct stat info {};
        if (stat(folder.c_str(), &info) < 0 || !(info.st_mode & S_IXOTH))
            return folder.string() + " is a folder that other users may not search";
        // The root is its own parent, so without this exit the loop would never end; it comes
        // after the check so that the root is tested too.
        if (folder == folder.root_path())
            return {};
    }
}

RunResult run_without_proc(const std::string &script, const std::vector<std::string> &args, const RunOptions &options)
{
    // The word "bash" after the script becomes $0, which makes the first of args $1. The exit 125
    // covers both a failed mount and a /proc that still shows the process.
    std::vector<std::string> argv = {
        "unshare", "-m", "/bin/bash", "-c",
        "mount -t tmpfs none /proc 2>/dev/null && ! test -e /proc/self/exe || exit 125\n" + script, "bash"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, options);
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

RunResult ViewerTest::run_in_dir(const std::string &program, const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, options);
}

void ViewerTest::write_packed(const std::string &name, const std::string &content)
{
    write_file(dir / name, gzip_bytes(content));
}

std::string ViewerTest::programs_alone(const std::vector<std::string> &paths)
{
    std::string bin = dir / "alone";
    std::filesystem::create_directory(bin);
    for (const std::string &path : paths)
        std::filesystem::copy_file(path, bin + "/" + std::filesystem::path(path).filename().string());
    return bin;
}

std::string ViewerTest::copy_for_another_user(const std::string &program)
{
    const std::filesystem::path built(program);
    if (!viewers_for_others) {
        // The optional doubles as the "already copied" mark; later calls in the same test only
        // build a path.
        viewers_for_others.emplace("/tmp");
        chmod(viewers_for_others->path.c_str(), 0755);
        for (const BuiltProgram &built_program : built_programs)
            std::filesystem::copy_file(built_program.path, *viewers_for_others / built_program.name);
    }
    return *viewers_for_others / built.filename().string();
}

std::string ViewerTest::run_on_terminal(const std::string &program, const std::string &name)
{
    Pty pty;
    EXPECT_TRUE(start_pty(pty, {program, name}, options));
    EXPECT_EQ(wait_exit(pty), 0);
    return pty.output;
}

std::string ViewerTest::why_no_other_user()
{
    if (as_another_user().empty())
        return "needs root and setpriv, to be two users";
    // This goes before the check, which starts at dir itself and would otherwise stop there on a
    // private folder.
    chmod(dir.path.c_str(), 0755);
    return unreachable_for_others(dir.path);
}

std::string ViewerTest::deep_folder(std::size_t length)
{
    std::string path = dir.path;
    // Each pass adds 201 bytes in one component of 200, short enough for a file name. From a dir
    // of 20 bytes, a length of 600 takes three passes and gives 623.
    while (path.size() < length) {
        path += "/" + std::string(200, 'd');
        std::filesystem::create_directory(path);
    }
    return path;
}
