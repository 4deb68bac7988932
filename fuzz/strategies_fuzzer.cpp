// Fuzz target: a whole run of every strategy of the strategies library (the five and those added
// in one file, as the one list of programs names them) over a fuzzed place file. The fuzz bytes are
// the place lines after the header, or a compact form of many places (see compact_places). Each
// identifier strategy is asked for every identifier in the file and its neighbours, and must find a
// record exactly when one holds the identifier. Each nearest-place strategy is asked for every
// record's position and a few odd points, and its answer must be as near as the nearest by a linear
// scan (a distance that is not a number counting as infinitely far), after a build that may reorder
// the records but keeps each one exactly once.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "euclidean_distance.h"
#include "fuzz_support.h"
#include "listed_strategies.h"
#include "record.h"

namespace {

void check_id_strategies(record *rs, int n) {
    std::set<int64_t> present;
    for (int i = 0; i < n; ++i) present.insert(rs[i].osm_id);
    std::vector<int64_t> needles = {0, -1, 1, INT64_MIN, INT64_MAX};
    for (int64_t id : present) {
        needles.push_back(id);
        if (id < INT64_MAX) needles.push_back(id + 1);
        if (id > INT64_MIN) needles.push_back(id - 1);
    }
    for (const listed_strategy &listed : listed_strategies) {
        const id_query::trio *s = listed.id;
        if (!s) continue;
        void *index = s->mk(rs, n);
        for (int64_t needle : needles) {
            const record *r = s->lookup(index, needle);
            FUZZ_CHECK((r != nullptr) == (present.count(needle) > 0));
            if (r) {
                FUZZ_CHECK(r >= rs && r < rs + n);
                FUZZ_CHECK(r->osm_id == needle);
            }
        }
        s->release(index);
    }
}

// The record's distance from the query as the strategies rank it.
double distance(const double query[2], const record &r) {
    const double point[2] = {r.lon, r.lat};
    return nan_as_infinity(calc_euclidean(query, point));
}

std::vector<char *> lines_in_order(const record *rs, int n) {
    std::vector<char *> lines;
    for (int i = 0; i < n; ++i) lines.push_back(rs[i].line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

void check_coord_strategies(record *rs, int n) {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<std::pair<double, double>> queries = {
        {0, 0}, {1e308, -1e308}, {inf, 0}, {std::nan(""), 1}, {-180, 90}};
    for (int i = 0; i < n && i < 64; ++i) {
        queries.emplace_back(rs[i].lon, rs[i].lat);
        if (i > 0) queries.emplace_back((rs[i].lon + rs[i - 1].lon) / 2, rs[i - 1].lat);
    }
    const std::vector<char *> lines = lines_in_order(rs, n);
    for (const listed_strategy &listed : listed_strategies) {
        const coord_query::trio *s = listed.coord;
        if (!s) continue;
        void *index = s->mk(rs, n);
        FUZZ_CHECK(lines_in_order(rs, n) == lines);
        for (auto [lon, lat] : queries) {
            const double query[2] = {lon, lat};
            double nearest = inf;
            for (int i = 0; i < n; ++i) nearest = std::min(nearest, distance(query, rs[i]));
            const record *r = s->lookup(index, lon, lat);
            FUZZ_CHECK((r != nullptr) == (n > 0));
            if (r) {
                FUZZ_CHECK(r >= rs && r < rs + n);
                FUZZ_CHECK(distance(query, *r) == nearest);
            }
        }
        s->release(index);
    }
}

// Place lines from a compact form, so that one input can hold hundreds of places with many
// shared identifiers and positions: every three bytes are one place, its identifier from the
// first (0 to 255) and its position on a coarse 16 x 16 grid from the other two.
std::string compact_places(const uint8_t *data, size_t size) {
    std::string lines;
    char line[64];
    for (size_t at = 0; at + 3 <= size; at += 3) {
        snprintf(line, sizeof(line), "p%zu\t\t\t%d\t\t\t%d.5\t%d\t\n", at / 3, data[at],
                 data[at + 1] % 16 - 8, data[at + 2] % 16 - 8);
        lines += line;
    }
    return lines;
}

}  // namespace

// An input that begins with '#' is in the compact form; any other is place lines as they are.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string content =
        place_file_header +
        (size > 0 && data[0] == '#' ? compact_places(data + 1, size - 1) : fuzz_text(data, size));
    int n = 0;
    record *rs = read_records(memory_file(content.data(), content.size()), &n);
    FUZZ_CHECK(rs != nullptr);
    check_id_strategies(rs, n);
    check_coord_strategies(rs, n);  // last: a build may reorder the records
    free_records(rs, n);
    return 0;
}
