// peak_memory: runs a program, writes the peak resident memory of that program alone, and
// leaves nothing that the program started running.
//
// A process's maximum resident set size, as the kernel reports it, also covers the memory of
// the process it was started from at the moment of the start, so a program started straight
// from the comparison script would be charged with the script's own memory. Started from this
// small process instead, the program's figure is its own as soon as it uses more memory than
// this one does, which every program that loads a place file does.
//
// The tool is the subreaper of everything below it, so that a process that the program started
// and left behind, even one in a session of its own, becomes the tool's child when its parent
// ends; once the program has ended, every such process is killed and reaped. A SIGTERM (the
// comparison stopping a run, on a time-out or an interrupt) kills the program and goes the same
// way.
//
// Usage: peak_memory FILE PROGRAM [ARGUMENT...]
// The program inherits standard input, output and error. FILE receives the peak in KiB and a
// line feed. The exit status is the program's; when a signal ended the program, the tool ends
// itself with the same signal (with no core file of its own), so that its starter can tell an
// exit status from a signal. 127 when the program could not be started.
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char **environ;

namespace {

volatile sig_atomic_t running_program = 0;  // the program's id while it runs unreaped, else 0

void stop_program(int) {
    if (running_program > 0) kill(running_program, SIGKILL);
}

// The parent of process `pid`, or -1 when it cannot be read.
pid_t parent_of(long pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    FILE *f = fopen(path, "r");
    if (!f) return -1;
    char stat[512];
    size_t got = fread(stat, 1, sizeof stat - 1, f);
    fclose(f);
    stat[got] = '\0';
    // The command name, in parentheses, may hold any byte: the fields after it are found from
    // its last parenthesis.
    const char *name_end = strrchr(stat, ')');
    char state;
    int parent;
    if (!name_end || sscanf(name_end + 1, " %c %d", &state, &parent) != 2) return -1;
    return parent;
}

// Sends SIGKILL to every child of this process; returns how many were sent.
int kill_children() {
    DIR *proc = opendir("/proc");
    if (!proc) return 0;
    pid_t self = getpid();
    int killed = 0;
    while (dirent *entry = readdir(proc)) {
        char *end;
        long pid = strtol(entry->d_name, &end, 10);
        // A child stays this process's until it is reaped here, so its id cannot be reused.
        if (*end == '\0' && pid > 0 && parent_of(pid) == self &&
            kill(static_cast<pid_t>(pid), SIGKILL) == 0)
            ++killed;
    }
    closedir(proc);
    return killed;
}

// Kills and reaps every process left below this one: the program's orphans, adopted, then the
// orphans that those leave in turn. Stops when none is left, or when those left cannot be seen
// (no /proc), so that the tool never waits on a process that it cannot end.
void end_left_behind() {
    for (;;) {
        int status;
        pid_t reaped;
        while ((reaped = waitpid(-1, &status, WNOHANG)) > 0) {
        }
        if (reaped < 0 && errno == EINTR) continue;
        if (reaped < 0 || kill_children() == 0) return;
        while (waitpid(-1, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

// Ends this process with signal `sig`, as the program ended.
[[noreturn]] void end_by_signal(int sig) {
    rlimit core;
    if (getrlimit(RLIMIT_CORE, &core) == 0) {
        core.rlim_cur = 0;  // the program's core file, if it left one, is the one that counts
        setrlimit(RLIMIT_CORE, &core);
    }
    signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    _exit(128 + sig);  // not reached for a signal that can end a process
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "Usage: %s FILE PROGRAM [ARGUMENT...]\n",
                argc > 0 ? argv[0] : "peak_memory");
        return 2;
    }
    // On a kernel without subreapers, the comparison's kill of the process group still ends
    // what stayed in the group.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // A stop request is held back until the program's id is known, so that it is never lost;
    // the program starts with the signal mask that this tool was given.
    sigset_t stop, given;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigprocmask(SIG_BLOCK, &stop, &given);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &given);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid;
    int spawned = posix_spawn(&pid, argv[2], nullptr, &attributes, argv + 2, environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        fprintf(stderr, "peak_memory: cannot start %s: %s\n", argv[2], strerror(spawned));
        return 127;
    }
    running_program = pid;
    struct sigaction on_stop = {};
    on_stop.sa_handler = stop_program;
    sigemptyset(&on_stop.sa_mask);
    sigaction(SIGTERM, &on_stop, nullptr);
    sigprocmask(SIG_SETMASK, &given, nullptr);

    // The program is waited for without being reaped, and a stop request held back before it
    // is, so that the handler never kills a process that took the program's id after it.
    siginfo_t ended;
    while (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0)
        if (errno != EINTR) {
            fprintf(stderr, "peak_memory: waiting for %s failed: %s\n", argv[2], strerror(errno));
            return 127;
        }
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    running_program = 0;
    int status;
    rusage usage;
    while (wait4(pid, &status, 0, &usage) < 0)
        if (errno != EINTR) {
            fprintf(stderr, "peak_memory: waiting for %s failed: %s\n", argv[2], strerror(errno));
            return 127;
        }
    end_left_behind();

    FILE *out = fopen(argv[1], "w");
    if (!out || fprintf(out, "%ld\n", usage.ru_maxrss) < 0 || fclose(out) != 0) {
        fprintf(stderr, "peak_memory: cannot write %s: %s\n", argv[1], strerror(errno));
        return 127;
    }
    if (WIFSIGNALED(status)) end_by_signal(WTERMSIG(status));
    return WEXITSTATUS(status);
}
