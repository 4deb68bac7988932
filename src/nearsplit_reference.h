// nearsplit's search as docs/design.md gives it, recursive and without shortcuts: the oracle
// that the tests check lookup_kdtree against node by node, and that the benchmark times it
// against. No program includes it.
#pragma once

#include <cmath>
#include <limits>

#include "euclidean_distance.h"
#include "nearsplit.h"

namespace nearsplit {

// One search over a tree: the query, the nearest record so far and its distance. `examine` is
// called with every node the descent examines, in order.
template <class on_examine>
struct reference_search {
    double query[2];
    const ::record *closest;
    double distance;
    on_examine examine;

    void descend(const node *tree) {
        if (!tree) return;
        examine(tree);
        const double dist = calc_euclidean(query, tree->point);
        if (distance > dist) {
            closest = tree->record;
            distance = dist;
        }
        const double diff = tree->point[tree->axis] - query[tree->axis];
        // diff >= 0, taken as "not below zero", so that a split coordinate that is not a number
        // (such coordinates sort last) leads left as well, as in lookup.
        if (!(diff < 0) || distance > std::fabs(diff)) descend(tree->left);
        if (diff <= 0 || std::fabs(diff) < distance) descend(tree->right);
    }
};

// The search that lookup_kdtree makes for (lon, lat), by the reference descent, from the same
// start: the root, at its distance, or infinitely far when that is not a number. The result's
// `closest` is the answer, null for the empty tree.
template <class on_examine>
reference_search<on_examine> search_as_described(const node *root, double lon, double lat,
                                                 on_examine examine) {
    reference_search<on_examine> search{{lon, lat}, nullptr, 0, examine};
    if (!root) return search;
    search.closest = root->record;
    search.distance = calc_euclidean(search.query, root->point);
    if (std::isnan(search.distance)) search.distance = std::numeric_limits<double>::infinity();
    search.descend(root);
    return search;
}

}  // namespace nearsplit
