// nearsplit's strategy, declared with its own types so that tests, benchmarks and fuzzers can
// call it directly: a two-dimensional k-d tree over the records, for the nearest place.
#pragma once

#include "coord_query.h"
#include "record.h"

namespace nearsplit {
// One node of the two-dimensional k-d tree, one per record. A node owns its two subtrees and no
// record.
struct node {
    ::record *record;  // the record the node stands for, inside the driver's array
    double point[2];   // that record's lon and lat, copied when the node was made
    int axis;          // split axis, the node's depth modulo 2: 0 = longitude, 1 = latitude
    node *left;        // subtree over the records before this one in the array, or null
    node *right;       // subtree over the records after this one in the array, or null
};

// Sort comparisons of two records (as the sort passes them) by longitude and by latitude:
// negative, zero or positive as a's coordinate is smaller than, equal to or larger than b's. A
// coordinate that is not a number sorts after every number, and two such are equal.
int lon_comp_func(const void *a, const void *b);
int lat_comp_func(const void *a, const void *b);

// The subtree over the n >= 1 records starting at points, at depth `depth`: each sub-range is
// sorted in place along depth % 2 and split at its median, position n / 2. Nodes come from
// alloc_or_exit; the tree is released by free_kdtree.
node *kdtree(record *points, int depth, int n);

// The tree over the n records of rs, which it reorders in place; null (the empty tree) for n == 0.
node *mk_kdtree(record *rs, int n);

// Releases every node of the tree rooted at data, and no record; does nothing for null.
void free_kdtree(node *data);

// The search state of the running lookup_kdtree: the nearest record found so far and its
// distance from the query. A search is not reentrant.
extern record *closest_point;
extern double closest_point_distance;

// The descent below lookup_kdtree: examines `tree`, then its left subtree before its right one,
// skipping a subtree beyond a split line that is no nearer than closest_point_distance.
void lookup(const double *query, const node *tree);

// The record nearest to (lon, lat), the first in pre-order among equally near ones; null for
// the empty tree. Distances that are not numbers count as infinitely far, as in nearscan.
const record *lookup_kdtree(node *data, double lon, double lat);

// Called with every node that the descent examines, in order, when set. It exists only in the
// strategies library (built with STRATEGY_HOOKS); the program's descent has no such call.
extern void (*examine_hook)(const node *examined);

// The strategy fitted to the nearest-place driver's three types: what the program's main runs, and
// what the tests, benchmarks and fuzzers call to use the strategy as the program does.
extern const coord_query::trio trio;
}  // namespace nearsplit
