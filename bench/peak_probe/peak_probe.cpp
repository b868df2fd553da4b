// tessalune-peak-probe FD PROGRAM [ARGUMENT...]: runs the program, waits for it and writes its
// peak resident memory in KiB to the file descriptor FD.
//
// Linux counts a new program's peak from the process it was started from: the memory of the
// process that forked it (or, with vfork, whose memory it shared) until its exec goes into
// the figure. Started from the benchmark program, which may have grown large, every command
// would seem at least that large. This probe is small and uses no Qt, so what it starts is
// measured from a floor of a few hundred KiB.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 3)
        return 125;
    const int report = std::atoi(argv[1]);
    const pid_t child = ::fork();
    if (child < 0)
        return 126;
    if (child == 0) {
        ::close(report);
        ::execv(argv[2], argv + 2);
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    char line[64];
    const int length = std::snprintf(line, sizeof line, "%ld\n", usage.ru_maxrss);
    (void)!::write(report, line, std::size_t(length));
    ::close(report);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}
