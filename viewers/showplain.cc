// showplain FILE: prints the file, then one newline.
#include "copy.h"
#include "process.h"
#include "report.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// True when standard output is this very file and it holds anything: whatever the output's
// mode or position, the copy could read back what it writes (`exec >log; showplain log`
// with the output at the end of log) and would then go on until the disk is full.
bool output_is_input(int file)
{
    struct stat in {};
    struct stat out {};
    if (fstat(file, &in) < 0 || fstat(STDOUT_FILENO, &out) < 0)
        return false;
    return S_ISREG(in.st_mode) && in.st_dev == out.st_dev && in.st_ino == out.st_ino && in.st_size > 0;
}

int print_file(const char *name)
{
    // With descriptor 1 closed, the open below would take its place and the file would be
    // its own output.
    if (fcntl(STDOUT_FILENO, F_GETFD) < 0) {
        report_error("Falha de escrita", errno);
        return status_failed;
    }
    CopyResult result;
    FileDescriptor file(open(name, O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) {
        result = {CopyResult::reading, errno};
    } else if (output_is_input(file.fd)) {
        std::fprintf(stderr, "Falha de leitura: %s é também a saída padrão\n", name);
        return status_failed;
    } else {
        result = copy_all(file.fd, STDOUT_FILENO);
    }
    report_copy_failure(result);
    if (result.failed == CopyResult::writing)
        return status_failed;
    // One newline after the content; after a failed read, that is an empty line. A failed
    // close of standard output is a failed write too.
    int error = write_all(STDOUT_FILENO, "\n");
    if (error == 0 && close(STDOUT_FILENO) < 0)
        error = errno;
    if (error != 0) {
        report_copy_failure({CopyResult::writing, error});
        return status_failed;
    }
    return result.failed == CopyResult::none ? status_ok : status_failed;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        print_usage();
        return status_ok;
    }
    return print_file(argv[1]);
}
