// The identifier driver: a query is the leading decimal integer of the line.
#include "id_query.h"

#include "query_loop.h"
#include "result_line.h"

namespace {

struct id_query_kind {
    using trio = id_query::trio;
    using value = int64_t;

    static bool parse(const char *line, value &needle) {
        needle = parse_id_query(line);
        return true;
    }
    static const record *call(id_query::lookup_fn lookup, void *index, value needle) {
        return lookup(index, needle);
    }
    // "%ld: " with the identifier asked for.
    static void print_needle(value needle) {
        char text[24], *end = put_integer(text, needle);
        *end++ = ':';
        *end++ = ' ';
        put_out(text, end);
    }
    // "%ld: %s %f %f\n" with the identifier asked for, then the answer's name, lon and lat.
    static void print_found(value needle, const record *r) {
        print_needle(needle);
        fputs(r->name, stdout);
        char text[2 * fixed_room + 3], *end = text;
        *end++ = ' ';
        end = put_fixed(end, r->lon);
        *end++ = ' ';
        end = put_fixed(end, r->lat);
        *end++ = '\n';
        put_out(text, end);
    }
    // "%ld: not found\n" with the identifier asked for.
    static void print_not_found(value needle) {
        print_needle(needle);
        fputs("not found\n", stdout);
    }
};

}  // namespace

int64_t parse_id_query(const char *line) {
    int saved = errno;
    long long needle = strtoll(line, nullptr, 10);  // atol's reading, saturated out of range
    errno = saved;
    return needle;
}

void print_id_answer(int64_t needle, const record *r) {
    if (r)
        id_query_kind::print_found(needle, r);
    else
        id_query_kind::print_not_found(needle);
}

int id_query_loop(int argc, char **argv, const id_query::trio &strategy) {
    return query_loop<id_query_kind>(argc, argv, strategy);
}
