// showplain FILE: prints the file, then one newline.
#include "viewer.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// True when standard output is this very file at a place the copy would reach again
// (`showplain f >> f`): the copy would then feed on its own output until the disk is full.
bool output_is_input(int file)
{
    struct stat in {};
    struct stat out {};
    if (fstat(file, &in) < 0 || fstat(STDOUT_FILENO, &out) < 0)
        return false;
    if (!S_ISREG(in.st_mode) || in.st_dev != out.st_dev || in.st_ino != out.st_ino)
        return false;
    bool appending = (fcntl(STDOUT_FILENO, F_GETFL) & O_APPEND) != 0;
    return appending || lseek(STDOUT_FILENO, 0, SEEK_CUR) < in.st_size;
}

int print_file(const char *name)
{
    // With descriptor 1 closed, the open below would take its place and the file would be
    // its own output.
    if (fcntl(STDOUT_FILENO, F_GETFD) < 0) {
        report_error("Falha de escrita");
        return status_failed;
    }
    FileDescriptor file(open(name, O_RDONLY | O_CLOEXEC));
    if (file.fd >= 0 && output_is_input(file.fd)) {
        std::fprintf(stderr, "Falha de leitura: %s é também a saída padrão\n", name);
        return status_failed;
    }
    CopyResult result = file.fd < 0 ? CopyResult::read_failed : copy_all(file.fd, STDOUT_FILENO);
    if (result == CopyResult::read_failed)
        report_error("Falha de leitura");
    // One newline after the content; after a failed read, that is an empty line.
    if (result != CopyResult::write_failed && !write_all(STDOUT_FILENO, "\n"))
        result = CopyResult::write_failed;
    if (result != CopyResult::write_failed && close(STDOUT_FILENO) < 0)
        result = CopyResult::write_failed;
    if (result == CopyResult::write_failed)
        report_error("Falha de escrita");
    return result == CopyResult::done ? status_ok : status_failed;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return print_usage();
    return print_file(argv[1]);
}
