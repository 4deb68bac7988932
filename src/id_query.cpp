// The identifier driver: a query is the leading decimal integer of the line.
#include "id_query.h"

#include <cinttypes>

#include "query_loop.h"

namespace {

struct id_query {
    using lookup_type = lookup_fn;
    using value = int64_t;

    static bool parse(const char *line, value &needle) {
        needle = parse_id_query(line);
        return true;
    }
    static const record *call(lookup_fn lookup, void *index, value needle) {
        return lookup(index, needle);
    }
    static void print_found(value needle, const record *r) {
        printf("%" PRId64 ": %s %f %f\n", needle, r->name, r->lon, r->lat);
    }
    static void print_not_found(value needle) { printf("%" PRId64 ": not found\n", needle); }
};

}  // namespace

int64_t parse_id_query(const char *line) {
    int saved = errno;
    long long needle = strtoll(line, nullptr, 10);  // atol's reading, saturated out of range
    errno = saved;
    return needle;
}

int id_query_loop(int argc, char **argv, mk_index_fn mk_index, free_index_fn free_index,
                  lookup_fn lookup) {
    return query_loop<id_query>(argc, argv, mk_index, free_index, lookup);
}
