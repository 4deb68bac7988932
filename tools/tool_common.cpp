// Command lines, messages and all-or-nothing output files for the data tools.
#include "tool_common.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

const char *tool_name = "tool";

// The temporary file being written, removed by fail() and by a signal handler. A fixed buffer
// because a signal handler may only call async-signal-safe functions such as unlink.
char unfinished_path[4096];

// What each signal did before on_signal took it over, so that the handler can hand the signal
// back (the default action, or a sanitizer's report) once the file is gone.
struct sigaction previous_action[NSIG];

void remove_unfinished() {
    if (unfinished_path[0]) unlink(unfinished_path);
    unfinished_path[0] = '\0';
}

void on_signal(int signal_number) {
    if (unfinished_path[0]) unlink(unfinished_path);
    sigaction(signal_number, &previous_action[signal_number], nullptr);
    raise(signal_number);  // blocked until this handler returns, then acts as before
}

// Whether the default action of `signal_number` ends the process (rather than ignoring,
// stopping or continuing it).
bool ends_process(int signal_number) {
    switch (signal_number) {
        case SIGKILL:  // neither can be caught
        case SIGSTOP:
        case SIGCHLD:
        case SIGCONT:
        case SIGURG:
        case SIGWINCH:
        case SIGTSTP:
        case SIGTTIN:
        case SIGTTOU:
            return false;
        default:
            return true;
    }
}

// Makes every catchable signal that would end the process remove the unfinished file first.
// A signal that the tool was started with ignored (nohup's SIGHUP) stays ignored. Numbers that
// the C library keeps for itself are refused by sigaction and keep their action.
void remove_unfinished_on_signals() {
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigfillset(&action.sa_mask);  // one handler at a time: a second signal waits for the first
    for (int s = 1; s < NSIG; ++s) {
        if (!ends_process(s) || sigaction(s, nullptr, &previous_action[s]) != 0) continue;
        if (previous_action[s].sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
}

// The file that `path` names once every symbolic link on its last part is followed; `path`
// itself when it is no link. A link whose target does not exist gives that target, which is then
// created, as a shell's redirection would. A loop of links ends in fail().
std::string link_target(const std::string &path) {
    std::string at = path;
    for (int hops = 0;; ++hops) {
        struct stat link;
        if (lstat(at.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return at;
        if (hops == 40) fail("cannot follow the symbolic link %s: too many levels", path.c_str());
        std::string to(static_cast<size_t>(link.st_size) + 1, '\0');
        ssize_t length = readlink(at.c_str(), to.data(), to.size());
        if (length < 0 || static_cast<size_t>(length) >= to.size())
            fail("cannot follow the symbolic link %s: %s", at.c_str(),
                 strerror(length < 0 ? errno : EAGAIN));
        to.resize(static_cast<size_t>(length));
        size_t folder = at.rfind('/');
        at = to[0] == '/' || folder == std::string::npos ? to : at.substr(0, folder + 1) + to;
    }
}

// Allocation failures end the tool like any other failure, with no file left behind.
void on_out_of_memory() { fail("out of memory"); }

}  // namespace

void set_tool_name(const char *name) {
    tool_name = name;
    std::set_new_handler(on_out_of_memory);
}

namespace {

[[noreturn]] void end_with(int status, const char *format, va_list args) {
    remove_unfinished();
    fprintf(stderr, "%s: ", tool_name);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    _exit(status);  // what the output's buffer holds of a failed run is not written
}

}  // namespace

void fail(const char *format, ...) {
    va_list args;
    va_start(args, format);
    end_with(1, format, args);
}

void usage_error(const char *format, ...) {
    va_list args;
    va_start(args, format);
    end_with(usage_status, format, args);
}

void parse_tool_args(CLI::App &app, int argc, char **argv) {
    std::string wrong = parse_command_line(app, argc, argv);
    if (!wrong.empty()) usage_error("%s", wrong.c_str());
}

namespace {

// Creates the temporary file beside out.target that finish_output renames onto it, with the
// permissions of the file it replaces (`existing`, when `replaces`) or the usual ones.
void open_beside(tool_output &out, const struct stat &existing, bool replaces) {
    const char *path = out.path.c_str();
    // A short name, so that any name valid for the target fits, in the target's folder, so that
    // the rename stays within one file system.
    size_t folder = out.target.rfind('/');
    std::string temp =
        (folder == std::string::npos ? "" : out.target.substr(0, folder + 1)) + ".tmpXXXXXX";
    if (temp.size() >= sizeof(unfinished_path))
        fail("output path is too long: %s", shown(path).c_str());
    remove_unfinished_on_signals();
    // No signal between creating the file and recording its name, or it would stay behind.
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    int fd = mkstemp(temp.data());
    int error = errno;
    if (fd >= 0) memcpy(unfinished_path, temp.c_str(), temp.size() + 1);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (fd < 0) fail("cannot create output file %s: %s", path, strerror(error));
    // mkstemp creates the file private to its owner.
    mode_t mask = umask(0);
    umask(mask);
    mode_t mode = replaces ? existing.st_mode & 07777 : 0666 & ~mask;
    if (fchmod(fd, mode) != 0)
        fail("cannot set the permissions of output file %s: %s", path, strerror(errno));
    out.temp_path = temp;
    out.f = fdopen(fd, "w");
    if (!out.f) fail("cannot write output file %s: %s", path, strerror(errno));
}

}  // namespace

void open_output(tool_output &out, const char *path, const char *input) {
    if (!path) {
        out.f = stdout;
    } else {
        if (!*path) usage_error("--output expects a file name, found ''");
        struct stat target, source;
        if (input && stat(path, &target) == 0 && stat(input, &source) == 0 &&
            target.st_dev == source.st_dev && target.st_ino == source.st_ino)
            usage_error("--output %s is the input file %s: writing it would replace what is read",
                        path, strcmp(input, "/dev/stdin") == 0 ? "(standard input)" : input);
        out.path = path;
        out.target = link_target(out.path);
        struct stat existing;
        bool replaces = stat(out.target.c_str(), &existing) == 0;
        if (replaces && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode)) {
            // A device or a pipe (/dev/null, /dev/stdout) is written as standard output is:
            // replacing it with a file would break it.
            out.f = fopen(path, "w");
            if (!out.f) fail("cannot write output file %s: %s", path, strerror(errno));
        } else {
            open_beside(out, existing, replaces);
        }
    }
    setvbuf(out.f, nullptr, _IONBF, 0);
    // A little beyond the size that is written, so that the append that fills it does not grow
    // it.
    out.pending.reserve(output_buffer_size + (64 << 10));
}

void flush_output(tool_output &out) {
    if (fwrite(out.pending.data(), 1, out.pending.size(), out.f) != out.pending.size())
        fail("cannot write %s: %s", out.path.empty() ? "standard output" : out.path.c_str(),
             strerror(errno));
    out.pending.clear();
}

void finish_output(tool_output &out) {
    const char *where = out.path.empty() ? "standard output" : out.path.c_str();
    flush_output(out);
    if (fflush(out.f) != 0 || ferror(out.f)) fail("cannot write %s: %s", where, strerror(errno));
    if (out.temp_path.empty()) return;  // standard output, a device or a pipe
    if (fclose(out.f) != 0) {
        out.f = nullptr;
        fail("cannot write %s: %s", where, strerror(errno));
    }
    out.f = nullptr;
    if (rename(out.temp_path.c_str(), out.target.c_str()) != 0)
        fail("cannot give the output its name %s: %s", where, strerror(errno));
    unfinished_path[0] = '\0';
}
