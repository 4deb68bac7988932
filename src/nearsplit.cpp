// nearsplit: nearest-place queries answered through a two-dimensional k-d tree built once over
// the records, splitting at the median by longitude and latitude in turn.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "alloc_or_exit.h"
#include "coord_query.h"
#include "euclidean_distance.h"
#include "strategies.h"

namespace nearsplit {

record *closest_point;
double closest_point_distance;

namespace {

// Exact order of two coordinates. Equal numbers (0 and -0 included) compare equal; a value that
// is not a number fails both tests above and sorts after every number, so that the sort is
// given a consistent order.
int compare_coordinate(double a, double b) {
    if (a < b) return -1;
    if (a > b) return 1;
    return std::isnan(a) - std::isnan(b);
}

#ifdef NEARSPLIT_EXAMINE_HOOK
inline void examined(const node *tree) {
    if (examine_hook) examine_hook(tree);
}
#else
inline void examined(const node *) {}
#endif

}  // namespace

#ifdef NEARSPLIT_EXAMINE_HOOK
void (*examine_hook)(const node *examined) = nullptr;
#endif

int lon_comp_func(const void *a, const void *b) {
    return compare_coordinate(static_cast<const record *>(a)->lon,
                              static_cast<const record *>(b)->lon);
}

int lat_comp_func(const void *a, const void *b) {
    return compare_coordinate(static_cast<const record *>(a)->lat,
                              static_cast<const record *>(b)->lat);
}

node *kdtree(record *points, int depth, int n) {
    const int axis = depth % 2;
    // A full sort of the sub-range, moving whole records; the standard library's sort inlines
    // the comparison, where qsort calls it through a pointer.
    if (axis == 0)
        std::sort(points, points + n,
                  [](const record &a, const record &b) { return lon_comp_func(&a, &b) < 0; });
    else
        std::sort(points, points + n,
                  [](const record &a, const record &b) { return lat_comp_func(&a, &b) < 0; });

    record *median = points + n / 2;
    node *tree = static_cast<node *>(alloc_or_exit(sizeof(node)));
    tree->record = median;
    tree->point[0] = median->lon;
    tree->point[1] = median->lat;
    tree->axis = axis;
    // Left before right; neither sub-range holds the median, so it stays where tree points.
    tree->left = n / 2 >= 1 ? kdtree(points, depth + 1, n / 2) : nullptr;
    tree->right = n / 2 < n - 1 ? kdtree(median + 1, depth + 1, n - n / 2 - 1) : nullptr;
    return tree;
}

node *mk_kdtree(record *rs, int n) { return n == 0 ? nullptr : kdtree(rs, 0, n); }

void free_kdtree(node *data) {
    if (!data) return;
    node *left = data->left;
    node *right = data->right;
    free(data);
    free_kdtree(left);
    free_kdtree(right);
}

void lookup(const double *query, const node *tree) {
    if (!tree) return;
    examined(tree);
    const double dist = calc_euclidean(query, tree->point);
    if (closest_point_distance > dist) {
        closest_point = tree->record;
        closest_point_distance = dist;
    }
    const double diff = tree->point[tree->axis] - query[tree->axis];
    // "Not below zero" is diff >= 0 for every number, and also holds when the split coordinate
    // is not a number: such coordinates sort last, so the left subtree may still hold records
    // with numbers there, while the right one holds none.
    if (!(diff < 0) || closest_point_distance > std::fabs(diff)) lookup(query, tree->left);
    if (diff <= 0 || std::fabs(diff) < closest_point_distance) lookup(query, tree->right);
}

const record *lookup_kdtree(node *data, double lon, double lat) {
    if (!data) return nullptr;
    const double query[2] = {lon, lat};
    closest_point = data->record;
    closest_point_distance = calc_euclidean(query, data->point);
    // As in nearscan: a root whose distance is not a number counts as infinitely far, so that
    // any record at a numeric distance replaces it.
    if (std::isnan(closest_point_distance))
        closest_point_distance = std::numeric_limits<double>::infinity();
    lookup(query, data);
    return closest_point;
}

}  // namespace nearsplit

#ifndef STRATEGIES_ONLY
int main(int argc, char **argv) {
    return coord_query_loop(
        argc, argv, [](record *rs, int n) -> void * { return nearsplit::mk_kdtree(rs, n); },
        [](void *index) { nearsplit::free_kdtree(static_cast<nearsplit::node *>(index)); },
        [](void *index, double lon, double lat) {
            return nearsplit::lookup_kdtree(static_cast<nearsplit::node *>(index), lon, lat);
        });
}
#endif
