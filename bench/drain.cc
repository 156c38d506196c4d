// A fast pipe consumer for the benchmark: reads standard input in 1 MiB reads and drops it.
#include <unistd.h>

int main()
{
    static char buffer[1 << 20];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    return 0;
}
