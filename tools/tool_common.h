// What every data tool shares: its command line, its messages, and its output file, which
// appears under its final name only once it is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tool_cli.h"

// Sets the name that prefixes every message of this process (the tool's name), and makes an
// allocation that fails end the tool through fail().
void set_tool_name(const char *name);

// Prints "<tool>: <message>" on standard error, removes an unfinished output file and exits 1
// without writing what is still buffered for the output.
[[noreturn]] void fail(const char *format, ...) __attribute__((format(printf, 1, 2)));

// As fail(), for a wrong command line: exits with usage_status (tool_cli.h).
[[noreturn]] void usage_error(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Parses argv through parse_command_line (tool_cli.h); a wrong command line ends the process
// through usage_error().
void parse_tool_args(CLI::App &app, int argc, char **argv);

// Where a tool writes: standard output, or a file that is written under a short temporary name
// in the same folder and renamed to its own name by finish_output. Every failure goes through
// fail(), which removes the temporary file, as does every signal that ends the process and can
// be caught (all but SIGKILL).
// The output's one buffer is `pending`; the stream itself is unbuffered, so that each write of
// the buffer goes straight to the file.
struct tool_output {
    FILE *f = nullptr;
    std::string path;       // the name given, for messages; empty for standard output
    std::string target;     // what `path` names through symbolic links: the file replaced
    std::string temp_path;  // the name written to until finish_output, beside `target`;
                            // empty when written in place (standard output, a device, a pipe)
    // What is not yet written. A tool may append to it in place, then call flush_if_full.
    std::string pending;
};

constexpr size_t output_buffer_size = 1 << 20;  // bytes gathered before a write

// Opens `path` (null for standard output) for writing. `input` names the
// file the tool reads ("/dev/stdin" for standard input), or is null: an output that is the same
// file (same device and inode) is refused, since finishing the output would replace it. So is an
// empty path. A symbolic link is written through: its target is replaced, and the link stays.
// A file that is replaced keeps its permissions; a new one gets those the umask leaves.
void open_output(tool_output &out, const char *path, const char *input);

// Writes what the buffer holds; a failed write ends the process through fail().
void flush_output(tool_output &out);

inline void flush_if_full(tool_output &out) {
    if (out.pending.size() >= output_buffer_size) flush_output(out);
}

// Adds bytes to the output's buffer, writing it once full.
inline void write_output(tool_output &out, const char *bytes, size_t length) {
    out.pending.append(bytes, length);
    flush_if_full(out);
}
inline void write_output(tool_output &out, const std::string &text) {
    write_output(out, text.data(), text.size());
}

// Writes the rest of the buffer and closes the output, then gives the file its final name.
void finish_output(tool_output &out);
