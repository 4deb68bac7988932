// nearsplit's tree built and searched the plain way, as docs/design.md gives them, and the
// near-side-first search of the same tree: the oracles that the tests hold mk_kdtree and
// lookup_kdtree to, the benchmarks' rows beside them, and the search pictures' second descent.
// No program includes it. The plain build's nodes are released by free_kdtree; the searches
// allocate nothing.
#pragma once

#include <cmath>
#include <cstdlib>

#include "alloc_or_exit.h"
#include "euclidean_distance.h"
#include "nearsplit.h"

namespace nearsplit {

// Sorts the n records at `points` completely along `axis` (0: longitude, 1: latitude) with
// qsort and nearsplit's comparisons: the plain build's sort.
inline void qsort_records(record *points, int n, int axis) {
    qsort(points, static_cast<size_t>(n), sizeof(record),
          axis == 0 ? lon_comp_func : lat_comp_func);
}

// The plain build of the subtree over the n >= 1 records at `points`, at `depth`: the
// sub-range sorted whole along depth % 2 by `sort_records`, its median at n / 2, the left
// sub-range built before the right, one node per record from alloc_or_exit, made in pre-order.
// A benchmark may pass another full sort of whole records to time it in the same build.
template <void (*sort_records)(record *points, int n, int axis) = qsort_records>
node *plain_build(record *points, int depth, int n) {
    const int axis = depth % 2;
    sort_records(points, n, axis);
    record *median = points + n / 2;
    node *tree = static_cast<node *>(alloc_or_exit(sizeof(node)));
    *tree = {median, {median->lon, median->lat}, axis, nullptr, nullptr};
    if (n / 2 >= 1) tree->left = plain_build<sort_records>(points, depth + 1, n / 2);
    if (n / 2 < n - 1)
        tree->right = plain_build<sort_records>(median + 1, depth + 1, n - n / 2 - 1);
    return tree;
}

// What a search of the tree found: the nearest record (null for the empty tree) and its
// distance from the query.
struct search_result {
    const ::record *closest;
    double distance;
};

// One search in progress. `examine` is called with every node the search examines, in order;
// a node replaces the best only when strictly nearer, so the first met among equally near
// ones is kept, as in lookup_kdtree.
template <class on_examine>
struct tree_search {
    double query[2];
    search_result found;
    on_examine &examine;

    void visit(const node *tree) {
        examine(tree);
        const double dist = calc_euclidean(query, tree->point);
        if (found.distance > dist) found = {tree->record, dist};
    }

    // nearsplit's order: the left subtree, then the right, each unless the split line is
    // farther than the best distance. "Not below zero" sends a split coordinate that is not a
    // number (such coordinates sort last) left as well, where the numbers are.
    void left_first(const node *tree) {
        if (!tree) return;
        visit(tree);
        const double diff = tree->point[tree->axis] - query[tree->axis];
        if (!(diff < 0) || found.distance > std::fabs(diff)) left_first(tree->left);
        if (diff <= 0 || std::fabs(diff) < found.distance) left_first(tree->right);
    }

    // The query's side of each split line first, the other side only while the best distance
    // still reaches across the line; "the query's side" read as in left_first.
    void near_side_first(const node *tree) {
        if (!tree) return;
        visit(tree);
        const double diff = tree->point[tree->axis] - query[tree->axis];
        const bool query_left = !(diff < 0);
        near_side_first(query_left ? tree->left : tree->right);
        if (std::fabs(diff) < found.distance)
            near_side_first(query_left ? tree->right : tree->left);
    }
};

// A search of the tree at `root` for (lon, lat) from lookup_kdtree's start: the root, at its
// distance counted as nan_as_infinity counts it.
template <class on_examine>
tree_search<on_examine> start_search(const node *root, double lon, double lat,
                                     on_examine &examine) {
    tree_search<on_examine> search{{lon, lat}, {nullptr, 0}, examine};
    if (root)
        search.found = {root->record, nan_as_infinity(calc_euclidean(search.query, root->point))};
    return search;
}

// Watches no node.
struct ignore_nodes {
    void operator()(const node *) const {}
};

// The plain descent: lookup_kdtree's search written recursively and without shortcuts; it
// examines the same nodes in the same order and finds the same record at the same distance.
template <class on_examine = ignore_nodes>
search_result plain_descent(const node *root, double lon, double lat, on_examine examine = {}) {
    tree_search<on_examine> search = start_search(root, lon, lat, examine);
    search.left_first(root);
    return search.found;
}

// The near-side-first search of the same tree, from the same start: a distance as near as the
// plain descent's, usually after far fewer nodes; which of equally near records it finds may
// differ.
template <class on_examine = ignore_nodes>
search_result near_side_first_search(const node *root, double lon, double lat,
                                     on_examine examine = {}) {
    tree_search<on_examine> search = start_search(root, lon, lat, examine);
    search.near_side_first(root);
    return search.found;
}

}  // namespace nearsplit
