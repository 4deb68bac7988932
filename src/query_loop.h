// The run that both query drivers share: command line, timed loading, timed build, one timed
// lookup per line of standard input, the total, and the releases in reverse order of creation.
// A read of standard input that fails, or output that cannot be written, is said on standard
// error and ends the run with status 1; the end of the input is no failure.
//
// A driver supplies a `Query` kind: its strategy trio, how a line becomes a query (or is
// skipped), how the lookup is called, and how the found and not-found lines read. Private to
// the two driver units.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "record.h"
#include "result_line.h"
#include "timing.h"

// The name for the usage line when the process was started without a program name (an empty
// argument vector, which Linux turns into one empty string): the running executable's base name.
inline const char *own_program_name() {
    static char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) return "program";
    path[length] = '\0';
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

template <typename Query>
int query_loop(int argc, char **argv, const typename Query::trio &strategy) {
    if (argc != 2) {
        fprintf(stderr, "Usage: %s FILE\n",
                argc > 0 && argv[0] && argv[0][0] ? argv[0] : own_program_name());
        exit(1);
    }

    // Output to a file or a pipe goes out in large blocks: a run of a million queries prints
    // about sixty megabytes, in a few dozen writes instead of fifteen thousand. A terminal keeps
    // its line buffering, so that each answer shows as soon as it is printed.
    static char out_buffer[1 << 20];
    if (!isatty(STDOUT_FILENO)) setvbuf(stdout, out_buffer, _IOFBF, sizeof(out_buffer));

    int n;
    uint64_t start = microseconds();
    record *rs = read_records(argv[1], &n);
    uint64_t runtime = microseconds() - start;
    if (!rs) {
        fprintf(stderr, "Failed to read input from %s (errno: %s)\n", argv[1], strerror(errno));
        return 1;
    }
    printf("Reading records: %dms\n", span_ms_figure(runtime));

    start = microseconds();
    void *index = strategy.mk(rs, n);
    runtime = microseconds() - start;
    printf("Building index: %dms\n", span_ms_figure(runtime));

    char *line = nullptr;
    size_t line_len = 0;
    uint64_t runtime_sum = 0;
    // A write that fails sets the stream's error flag and leaves errno to tell why. The flag is
    // looked at after every query, so that a run whose output goes nowhere (a full disk, a closed
    // descriptor, a pipe whose reader has gone) stops instead of answering into the void.
    int write_error = 0;
    auto output_lost = [&write_error] {
        if (ferror(stdout) && !write_error) write_error = errno ? errno : EIO;
        return write_error != 0;
    };
    // getline gives -1 both at the end of the input and when a read or the growth of the line
    // fails; only a clean end sets the end flag without the error flag.
    bool input_failed = false;
    int read_error = 0;
    while (!output_lost()) {
        if (getline(&line, &line_len, stdin) == -1) {
            read_error = errno;
            input_failed = ferror(stdin) || !feof(stdin);
            break;
        }
        typename Query::value query;
        if (!Query::parse(line, query)) continue;
        start = microseconds();
        const record *r = Query::call(strategy.lookup, index, query);
        runtime = microseconds() - start;
        if (r)
            Query::print_found(query, r);
        else
            Query::print_not_found(query);
        // "Query time: %dus\n"
        static constexpr char label[] = "Query time: ";
        constexpr size_t label_length = sizeof(label) - 1;
        char text[40];
        memcpy(text, label, label_length);
        char *end = put_integer(text + label_length, span_us_figure(runtime));
        *end++ = 'u';
        *end++ = 's';
        *end++ = '\n';
        put_out(text, end);
        runtime_sum += runtime;
    }
    if (!output_lost()) {
        printf("Total query runtime: %dus\n", span_us_figure(runtime_sum));
        // The last block goes out here: only this flush tells whether all of the output arrived.
        fflush(stdout);
    }
    if (input_failed) fprintf(stderr, "Failed to read queries (errno: %s)\n", strerror(read_error));
    if (output_lost())
        fprintf(stderr, "Failed to write output (errno: %s)\n", strerror(write_error));

    free(line);
    strategy.release(index);
    free_records(rs, n);
    return input_failed || output_lost() ? 1 : 0;
}
