// peak_memory: runs a program and writes the peak resident memory of that program alone.
//
// A process's maximum resident set size, as the kernel reports it, also covers the memory of
// the process it was started from at the moment of the start, so a program started straight
// from the comparison script would be charged with the script's own memory. Started from this
// small process instead, the program's figure is its own as soon as it uses more memory than
// this one does, which every program that loads a place file does.
//
// Usage: peak_memory FILE PROGRAM [ARGUMENT...]
// The program inherits standard input, output and error. FILE receives the peak in KiB and a
// line feed. The exit status is the program's, or 128 plus the signal that ended it; 127 when
// the program could not be started.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char **environ;

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "Usage: %s FILE PROGRAM [ARGUMENT...]\n",
                argc > 0 ? argv[0] : "peak_memory");
        return 2;
    }
    pid_t pid;
    int spawned = posix_spawn(&pid, argv[2], nullptr, nullptr, argv + 2, environ);
    if (spawned != 0) {
        fprintf(stderr, "peak_memory: cannot start %s: %s\n", argv[2], strerror(spawned));
        return 127;
    }
    int status;
    rusage usage;
    while (wait4(pid, &status, 0, &usage) < 0)
        if (errno != EINTR) {
            fprintf(stderr, "peak_memory: waiting for %s failed: %s\n", argv[2], strerror(errno));
            return 127;
        }
    FILE *out = fopen(argv[1], "w");
    if (!out || fprintf(out, "%ld\n", usage.ru_maxrss) < 0 || fclose(out) != 0) {
        fprintf(stderr, "peak_memory: cannot write %s: %s\n", argv[1], strerror(errno));
        return 127;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
