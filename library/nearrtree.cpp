// nearrtree: nearest-place queries answered with Boost.Geometry's R-tree, bulk-loaded with the
// records' coordinates, the other library a user would reach for instead of nearsplit.
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <new>
#include <utility>
#include <vector>

#include "alloc_or_exit.h"
#include "coord_query.h"
#include "library_strategies.h"
#include "nearest_pick.h"

namespace nearrtree {
namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using point = bg::model::point<double, 2, bg::cs::cartesian>;
using value = std::pair<point, const record *>;  // a place's coordinates and its record
using tree_type = bgi::rtree<value, bgi::quadratic<16>>;

tree_type bulk_load(const record *rs, int n) {
    std::vector<value> values;
    values.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        if (has_position(rs[i])) values.push_back({point(rs[i].lon, rs[i].lat), &rs[i]});
    return tree_type(values.begin(), values.end());  // the packing algorithm
}

// The end of a run whose lookup cannot get its memory: as a build's end (status 1, one line on
// standard error), but naming the lookup, since the build was done and timed.
[[noreturn]] void exit_lookup_out_of_memory() {
    fputs("Failed to look up a query: out of memory\n", stderr);
    exit(1);
}

}  // namespace

struct rtree_data {
    record *rs;        // the driver's records, borrowed
    int n;             // their count
    tree_type places;  // the records with a position
};

// The libraries throw when they run out of memory; the program then ends as a build does that
// cannot get its memory.
rtree_data *mk_rtree(record *rs, int n) try {
    return new rtree_data{rs, n, bulk_load(rs, n)};
} catch (const std::bad_alloc &) {
    exit_out_of_memory();
}

void free_rtree(rtree_data *data) { delete data; }

// The places nearest by the tree's own squared distance that a lookup takes in one search. Where
// all of them lie in the shell (places on the same coordinates, or more near-ties than this),
// the shell is searched as a box instead.
constexpr unsigned nearest_taken = 4;

// Where places tie, the answer is whichever of them the tree yielded first. The tree's search
// allocates, so a lookup can run out of memory too, which ends the run as a build's does.
const record *lookup_rtree(rtree_data *data, double lon, double lat) try {
    if (data->n == 0) return nullptr;
    // A query that is not a number is at no numeric distance from any place, and the tree is
    // empty when no place has a position: every place is then as far as the first one.
    if (std::isnan(lon) || std::isnan(lat) || data->places.empty()) return &data->rs[0];
    const tree_type &places = data->places;
    const point q(lon, lat);
    const double query[2] = {lon, lat};
    nearest_pick pick{query};
    // The nearest places in the order of the tree's squared distance, as far into the shell
    // above the first one as they go.
    auto it = places.qbegin(bgi::nearest(q, nearest_taken));
    const double smallest = bg::comparable_distance(q, it->first);
    if (std::isinf(smallest)) return it->second;  // every place is infinitely far
    const double edge = shell_edge(smallest);
    unsigned taken = 0;
    for (; it != places.qend() && bg::comparable_distance(q, it->first) <= edge; ++it, ++taken)
        pick.offer(bg::get<0>(it->first), bg::get<1>(it->first), it->second);
    if (taken == nearest_taken) {
        // Every place within the shell lies in the box around the query whose half-width is
        // the shell's radius (rounded up a little, so that no rounding leaves one outside).
        const double r = std::sqrt(edge) * (1 + 1e-9);
        const bg::model::box<point> shell(point(lon - r, lat - r), point(lon + r, lat + r));
        std::vector<value> near;
        places.query(bgi::intersects(shell), std::back_inserter(near));
        for (const value &v : near)
            if (bg::comparable_distance(q, v.first) <= edge)
                pick.offer(bg::get<0>(v.first), bg::get<1>(v.first), v.second);
    }
    return pick.best;
} catch (const std::bad_alloc &) {
    exit_lookup_out_of_memory();
}

const coord_query::trio trio = coord_query::trio_of<mk_rtree, free_rtree, lookup_rtree>;

}  // namespace nearrtree
