// The run that both query drivers share: command line, timed loading, timed build, one timed
// lookup per line of standard input, the total, and the releases in reverse order of creation.
//
// A driver supplies a `Query` kind: how a line becomes a query (or is skipped), how the lookup
// is called, and how the found and not-found lines read. Private to the two driver units.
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
int query_loop(int argc, char **argv, void *(*mk_index)(record *rs, int n),
               void (*free_index)(void *index), typename Query::lookup_type lookup) {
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
    void *index = mk_index(rs, n);
    runtime = microseconds() - start;
    printf("Building index: %dms\n", span_ms_figure(runtime));

    char *line = nullptr;
    size_t line_len = 0;
    uint64_t runtime_sum = 0;
    while (getline(&line, &line_len, stdin) != -1) {
        typename Query::value query;
        if (!Query::parse(line, query)) continue;
        start = microseconds();
        const record *r = Query::call(lookup, index, query);
        runtime = microseconds() - start;
        if (r)
            Query::print_found(query, r);
        else
            Query::print_not_found(query);
        // "Query time: %dus\n"
        char text[40] = "Query time: ", *end = put_integer(text + 12, span_us_figure(runtime));
        *end++ = 'u';
        *end++ = 's';
        *end++ = '\n';
        put_out(text, end);
        runtime_sum += runtime;
    }
    printf("Total query runtime: %dus\n", span_us_figure(runtime_sum));

    free(line);
    free_index(index);
    free_records(rs, n);
    return 0;
}
