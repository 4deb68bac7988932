// nearflann: nearest-place queries answered with nanoflann's k-d tree (leaf size 10) over the
// records' coordinates, the library a user would reach for instead of nearsplit.
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "alloc_or_exit.h"
#include "coord_query.h"
#include "library_strategies.h"
#include "nanoflann_compat.h"
#include "nearest_pick.h"

namespace nearflann {
namespace {

// A place as the tree sees it: its coordinates, copied once, and its record.
struct cloud_point {
    double coords[2];  // lon, lat
    const record *r;   // inside the driver's array
};

// The dataset interface nanoflann reads the points through.
struct point_cloud {
    std::vector<cloud_point> points;  // the records with a position, in file order
    size_t kdtree_get_point_count() const { return points.size(); }
    double kdtree_get_pt(size_t i, size_t axis) const { return points[i].coords[axis]; }
    template <class box>
    bool kdtree_get_bbox(box &) const {
        return false;  // let the tree compute it
    }
};

using tree_type = nanoflann_compat::kd_tree_2d<point_cloud, unsigned>;

point_cloud positioned(const record *rs, int n) {
    point_cloud cloud;
    for (int i = 0; i < n; ++i)
        if (has_position(rs[i])) cloud.points.push_back({{rs[i].lon, rs[i].lat}, &rs[i]});
    return cloud;
}

// A result set for nanoflann's search: it bounds the search by the edge of the shell above the
// smallest squared distance met so far, and keeps the place nearest by calc_euclidean among those
// it is offered. nanoflann offers every point nearer than that bound and prunes a subtree only
// when its lower bound exceeds it; the lower bound of a far subtree is updated by adding the new
// cut and subtracting the old one, which can round a few units in the last place above the true
// bound, well inside the shell.
struct shell_result : nanoflann_compat::result_set_base<double, unsigned> {
    const point_cloud *cloud;
    nearest_pick pick;
    double smallest = std::numeric_limits<double>::infinity();  // smallest squared distance met
    double edge = std::numeric_limits<double>::infinity();      // shell_edge(smallest)

    double worstDist() const { return edge; }
    bool addPoint(double squared, unsigned i) {
        if (squared > edge) return true;  // the bound shrank since the leaf was entered
        if (squared < smallest) {
            smallest = squared;
            edge = shell_edge(squared);
        }
        const cloud_point &p = cloud->points[i];
        pick.offer(p.coords[0], p.coords[1], p.r);
        return true;  // go on searching
    }
    bool full() const { return pick.best != nullptr; }
};

}  // namespace

struct flann_data {
    record *rs;         // the driver's records, borrowed
    int n;              // their count
    point_cloud cloud;  // the records with a position; the tree refers to it
    tree_type tree;

    flann_data(record *records, int count)
        : rs(records),
          n(count),
          cloud(positioned(records, count)),
          tree(2, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10)) {}
};

// The libraries throw when they run out of memory; the program then ends as a build does that
// cannot get its memory.
flann_data *mk_flann(record *rs, int n) try {
    return new flann_data(rs, n);
} catch (const std::bad_alloc &) {
    exit_out_of_memory();
}

void free_flann(flann_data *data) { delete data; }

// Where places tie, the answer is whichever of them the search met first.
const record *lookup_flann(flann_data *data, double lon, double lat) {
    if (data->n == 0) return nullptr;
    // A query that is not a number is at no numeric distance from any place, and the tree is
    // empty when no place has a position: every place is then as far as the first one.
    if (std::isnan(lon) || std::isnan(lat) || data->cloud.points.empty()) return &data->rs[0];
    const double query[2] = {lon, lat};
    shell_result result;
    result.cloud = &data->cloud;
    result.pick.query = query;
    data->tree.findNeighbors(result, query, nanoflann_compat::search_parameters());
    // Nothing at a finite squared distance: every place is infinitely far.
    return result.pick.best ? result.pick.best : &data->rs[0];
}

const coord_query::trio trio = coord_query::trio_of<mk_flann, free_flann, lookup_flann>;

}  // namespace nearflann
