// showpacked FILE.gz: decompresses FILE.gz into FILE with gzip, then becomes showplain FILE.
#include "names.h"
#include "process.h"
#include "report.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// gzip asks at a terminal whether to overwrite an existing FILE, and a "y" would replace the
// user's file with the archive's old content. With nothing to read it refuses, as it does
// in a script.
void read_nothing()
{
    int null = open("/dev/null", O_RDONLY);
    if (null < 0 || dup2(null, STDIN_FILENO) < 0)
        close(STDIN_FILENO);
    if (null > STDIN_FILENO)
        close(null);
}

// The child. The program is single-threaded, so no lock can be held by a thread that the
// child lacks: stdio and the heap are safe to use here until the exec.
[[noreturn]] void become_gzip(const std::string &name)
{
    std::puts("Filho GZIP Iniciando...");
    std::printf("ARQUIVO: %s\n", name.c_str());
    // gzip takes options from $GZIP too: with "-N" it would name FILE after what the archive
    // recorded, and the FILE shown would be another. No "-f": an existing FILE stays.
    unsetenv("GZIP");
    read_nothing();
    std::string operand = as_operand(name);
    execlp("gzip", "gzip", "-d", operand.c_str(), nullptr);
    report_error("exec GZIP", errno);
    // The normal exit writes out the two lines above: start_child() emptied the buffer at
    // the fork, so they are this child's own.
    std::exit(status_exec_failed);
}

// Waits for the exclusive lock on `archive`; false when the file takes no lock. flock needs
// only read access, so anyone who can read the archive can hold every view of it up: a view
// whose turn is not free at once says so, once (`said_waiting` remembers an earlier wait of
// this run), then waits, which SIGINT and SIGTERM still end.
bool take_turn(int archive, const std::string &name, bool &said_waiting)
{
    if (flock(archive, LOCK_EX | LOCK_NB) == 0)
        return true;
    if (errno != EWOULDBLOCK)
        return false;
    if (!said_waiting)
        std::fprintf(stderr, "Aguardando a vez de %s: outro processo o está usando\n", name.c_str());
    said_waiting = true;
    int result = 0;
    while ((result = flock(archive, LOCK_EX)) < 0 && errno == EINTR) {
    }
    return result == 0;
}

// Views of one archive take turns, from the look before gzip until gzip has ended, by an
// exclusive lock on the archive itself: the one file that every view of it opens. Without
// turns, a second gzip finds the FILE that the first is still writing, refuses with status 2,
// and that half-written FILE passes made_by_gzip. The lock goes with the descriptor, which
// closes at the exec of showplain, once FILE is whole (or gone again after a failure).
// Returns the descriptor that holds the lock, or -1 when the name leads to no regular file
// that can be locked: then gzip fails on its own, or its status 2 is not trusted.
int lock_archive(const std::string &name)
{
    bool said_waiting = false;
    for (;;) {
        // O_NOFOLLOW and O_NONBLOCK: gzip refuses a link itself, and a FIFO must not block us.
        FileDescriptor archive(open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
        struct stat locked {};
        if (archive.fd < 0 || fstat(archive.fd, &locked) < 0 || !S_ISREG(locked.st_mode))
            return -1;
        if (!take_turn(archive.fd, name, said_waiting))
            return -1;
        // The view before ours may have turned this archive into FILE and removed it, or
        // someone may have put another in its place: only the file the name leads to now counts.
        struct stat named {};
        if (lstat(name.c_str(), &named) == 0 && named.st_dev == locked.st_dev && named.st_ino == locked.st_ino)
            return archive.release();
    }
}

// What stood in the folder before gzip ran: gzip's status 2 means "FILE exists; not
// overwritten" as well as a mere warning, and in a folder that others can write a neighbour
// may plant FILE and remove FILE.gz in between. Status 2 counts only for a FILE that did not
// exist before and that this run of gzip has made, in this view's turn.
struct Before {
    bool our_turn = false;
    bool unpacked_existed = true;
    uid_t archive_owner = 0;
};

Before look_before(const std::string &name, const std::string &unpacked, const FileDescriptor &lock)
{
    Before before;
    before.our_turn = lock.fd >= 0;
    struct stat info {};
    before.unpacked_existed = lstat(unpacked.c_str(), &info) == 0 || errno != ENOENT;
    before.archive_owner = lstat(name.c_str(), &info) == 0 ? info.st_uid : geteuid();
    return before;
}

// A new regular file of one link, ours or (from a gzip run by root) the archive's owner's.
bool made_by_gzip(const Before &before, const std::string &unpacked)
{
    struct stat info {};
    if (!before.our_turn || before.unpacked_existed || lstat(unpacked.c_str(), &info) < 0)
        return false;
    return S_ISREG(info.st_mode) && info.st_nlink == 1 &&
           (info.st_uid == geteuid() || info.st_uid == before.archive_owner);
}

// True when gzip turned NAME.gz into NAME: it ended with 0, or with its warning status 2 for
// a NAME it made itself (the archive may stay, where the folder forbids removing it).
bool gzip_decompressed(ChildEnd end, const Before &before, const std::string &unpacked)
{
    if (end.killed_by != 0)
        return false;
    return end.exit_status == 0 || (end.exit_status == 2 && made_by_gzip(before, unpacked));
}

void report_gzip_failure(ChildEnd end, const std::string &name)
{
    if (end.killed_by != 0)
        std::fprintf(stderr, "Falha ao descompactar %s: gzip terminou pelo sinal %d\n", name.c_str(), end.killed_by);
    else
        std::fprintf(stderr, "Falha ao descompactar %s: gzip terminou com status %d\n", name.c_str(), end.exit_status);
}

int show_packed(const std::string &name)
{
    if (!is_packed_name(name)) {
        std::fprintf(stderr, "Nome de arquivo sem a extensão .gz: %s\n", name.c_str());
        return status_failed;
    }
    const std::string unpacked = unpacked_name(name);
    if (unpacked.empty()) {
        std::fprintf(stderr, "Falta o nome do arquivo antes de .gz: %s\n", name.c_str());
        return status_failed;
    }
    const FileDescriptor lock(lock_archive(name));
    const Before before = look_before(name, unpacked, lock);
    pid_t pid = start_child();
    if (pid < 0)
        return status_fork_failed;
    if (pid == 0)
        become_gzip(name);
    std::puts("Pai esperando filho GZIP executar...");
    ChildEnd end;
    if (int error = wait_for_child(pid, end)) {
        report_error("Erro no wait", error);
        return status_failed;
    }
    if (!gzip_decompressed(end, before, unpacked)) {
        report_gzip_failure(end, name);
        return status_failed;
    }
    std::printf("ARQUIVO: %s\n", unpacked.c_str());
    // Not flushed: when standard output is a pipe or a file, the lines above are dropped
    // with this process image, and what follows in the output is showplain's alone.
    exec_sibling("showplain", unpacked, "exec showplain");
    return status_failed;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        print_usage();
        return status_ok;
    }
    return show_packed(argv[1]);
}
