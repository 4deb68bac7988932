// nearsplit: nearest-place queries answered through a two-dimensional k-d tree built once over
// the records, splitting at the median by longitude and latitude in turn.
#include "nearsplit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "alloc_or_exit.h"
#include "euclidean_distance.h"
#include "strategy_hooks.h"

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

}  // namespace

#ifdef STRATEGY_HOOKS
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

namespace {

// How far ahead of the node being examined the descent prefetches: eight nodes of 64 bytes
// (48 and the allocator's header), the distance that measured fastest on a million places.
constexpr uintptr_t prefetch_distance = 512;

}  // namespace

node *kdtree(record *points, int depth, int n) {
    const int axis = depth % 2;
    // A full sort of the sub-range, moving whole records; the standard library's sort inlines
    // the comparison, where qsort calls it through a pointer (and, for elements this large,
    // sorts through a temporary array of its own, which this build must not allocate).
    if (axis == 0)
        std::sort(points, points + n,
                  [](const record &a, const record &b) { return lon_comp_func(&a, &b) < 0; });
    else
        std::sort(points, points + n,
                  [](const record &a, const record &b) { return lat_comp_func(&a, &b) < 0; });

    record *median = points + n / 2;
    // Nodes are allocated in pre-order, which is the order the descent meets them in and what
    // its prefetching counts on.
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
    // The search state lives in registers while the descent runs and is stored back at the end.
    record *closest = closest_point;
    double best = closest_point_distance;
    // A bound on the squared distance: a node whose squared distance is not below it is not
    // nearer (the square root never decreases), so its square root is taken only when it might
    // be. Any bound whose root is at least `best` is sound; on every improvement it is exact.
    double best_squared = best * best;
    while (std::sqrt(best_squared) < best) best_squared = std::nextafter(best_squared, INFINITY);

    // The subtrees whose test waits for a left subtree's search, each with its node's diff: the
    // test is made once that search is over, with the best distance it left. A path holds at
    // most one entry per level, and a tree over an int's count of records has fewer than 32.
    struct waiting {
        const node *right;
        double diff;
    } pending[32];
    int waiting_count = 0;

    for (;;) {
        while (tree) {
            STRATEGY_HOOK(examine_hook, tree);
            // The build makes the nodes in pre-order, so a subtree's nodes mostly lie one after
            // another in memory, in the order this descent meets them: fetch a few nodes ahead.
            // (A prefetch of an address that holds no node does no harm.)
            __builtin_prefetch(reinterpret_cast<const void *>(reinterpret_cast<uintptr_t>(tree) +
                                                              prefetch_distance));
            // calc_euclidean, with its square root only where the answer depends on it.
            const double squared =
                std::pow(query[0] - tree->point[0], 2.0) + std::pow(query[1] - tree->point[1], 2.0);
            if (!(squared >= best_squared)) {
                const double dist = std::sqrt(squared);
                if (best > dist) {
                    closest = tree->record;
                    best = dist;
                    best_squared = squared;
                }
            }
            const node *left = tree->left, *right = tree->right;
            if (!left && !right) {  // a leaf: its tests could lead nowhere
                tree = nullptr;
                continue;
            }
            const double diff = tree->point[tree->axis] - query[tree->axis];
            // "Not below zero" is diff >= 0 for every number, and also holds when the split
            // coordinate is not a number: such coordinates sort last, so the left subtree may
            // still hold records with numbers there, while the right one holds none.
            if (!(diff < 0) || best > std::fabs(diff)) {
                if (right) pending[waiting_count++] = {right, diff};
                tree = left;
            } else {
                tree = right;  // diff < 0: the right subtree is searched whatever the best
            }
        }
        while (!tree && waiting_count > 0) {
            const waiting &w = pending[--waiting_count];
            if (w.diff <= 0 || std::fabs(w.diff) < best) tree = w.right;
        }
        if (!tree) break;
    }
    closest_point = closest;
    closest_point_distance = best;
}

const record *lookup_kdtree(node *data, double lon, double lat) {
    if (!data) return nullptr;
    const double query[2] = {lon, lat};
    closest_point = data->record;
    // As in nearscan: a root whose distance is not a number counts as infinitely far, so that
    // any record at a numeric distance replaces it.
    closest_point_distance = nan_as_infinity(calc_euclidean(query, data->point));
    lookup(query, data);
    return closest_point;
}

const coord_query::trio trio = coord_query::trio_of<mk_kdtree, free_kdtree, lookup_kdtree>;

}  // namespace nearsplit
