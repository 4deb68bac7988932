// The nearest-place driver: a query is a longitude and a latitude, longitude first.
#include "coord_query.h"

#include "query_loop.h"

namespace {

struct coord_query {
    using lookup_type = lookup_fn;
    struct value {
        double lon;
        double lat;
    };

    static bool parse(const char *line, value &q) {
        return parse_coord_query(line, &q.lon, &q.lat);
    }
    static const record *call(lookup_fn lookup, void *index, const value &q) {
        return lookup(index, q.lon, q.lat);
    }
    static void print_found(const value &q, const record *r) {
        printf("(%f,%f): %s (%f,%f)\n", q.lon, q.lat, r->name, r->lon, r->lat);
    }
    static void print_not_found(const value &q) { printf("(%f,%f): not found\n", q.lon, q.lat); }
};

}  // namespace

bool parse_coord_query(const char *line, double *lon, double *lat) {
    return sscanf(line, "%lf %lf", lon, lat) == 2;
}

int coord_query_loop(int argc, char **argv, mk_index_fn mk_index, free_index_fn free_index,
                     lookup_fn lookup) {
    return query_loop<coord_query>(argc, argv, mk_index, free_index, lookup);
}
