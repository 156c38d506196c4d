// showplain FILE: prints the file, then one newline.
#include "viewer.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

int print_file(const char *name)
{
    FileDescriptor file(open(name, O_RDONLY | O_CLOEXEC));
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
