// The nearest-place driver: a query is a longitude and a latitude, longitude first.
#include "coord_query.h"

#include "query_loop.h"
#include "result_line.h"

namespace {

struct coord_query_kind {
    using trio = coord_query::trio;
    struct value {
        double lon;
        double lat;
    };

    static bool parse(const char *line, value &q) {
        return parse_coord_query(line, &q.lon, &q.lat);
    }
    static const record *call(coord_query::lookup_fn lookup, void *index, const value &q) {
        return lookup(index, q.lon, q.lat);
    }
    // "(%f,%f): " with the query.
    static void print_query(const value &q) {
        char text[coord_pair_room + 2];
        put_out(text, put_coord_echo(text, q.lon, q.lat));
    }
    // "(%f,%f): %s (%f,%f)\n" with the query, then the answer's name, lon and lat.
    static void print_found(const value &q, const record *r) {
        print_query(q);
        fputs(r->name, stdout);
        char text[coord_pair_room + 2], *end = text;
        *end++ = ' ';
        end = put_coord_pair(end, r->lon, r->lat);
        *end++ = '\n';
        put_out(text, end);
    }
    // "(%f,%f): not found\n" with the query.
    static void print_not_found(const value &q) {
        print_query(q);
        fputs("not found\n", stdout);
    }
};

}  // namespace

static_assert(coord_pair_room >= 2 * fixed_room + 3);

char *put_coord_pair(char *out, double lon, double lat) {
    *out++ = '(';
    out = put_fixed(out, lon);
    *out++ = ',';
    out = put_fixed(out, lat);
    *out++ = ')';
    return out;
}

char *put_coord_echo(char *out, double lon, double lat) {
    out = put_coord_pair(out, lon, lat);
    *out++ = ':';
    *out++ = ' ';
    return out;
}

bool parse_coord_query(const char *line, double *lon, double *lat) {
    return sscanf(line, "%lf %lf", lon, lat) == 2;
}

int coord_query_loop(int argc, char **argv, const coord_query::trio &strategy) {
    return query_loop<coord_query_kind>(argc, argv, strategy);
}
