// The index strategies of the five programs, declared with their own types so that tests and
// benchmarks can call them directly. Each program's strategy lives in its main unit, in a
// namespace named after the program, since the same strategy names recur across programs.
#pragma once

#include <cstdint>

#include "indexed_data.h"
#include "naive_data.h"
#include "record.h"

namespace keyscan {
// The first record, in file order, whose osm_id is `needle`; null when none has it.
const record *lookup_naive(naive_data *data, int64_t needle);
}  // namespace keyscan

namespace nearscan {
// The record nearest to (lon, lat) by calc_euclidean, the earliest in file order among equally
// near ones; null when there is no record. A record whose distance is not a number (a coordinate
// that is not a number) counts as infinitely far, so it is returned only when no record lies at
// a numeric distance.
const record *lookup_naive(naive_data *data, double lon, double lat);
}  // namespace nearscan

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
// strategies library (built with NEARSPLIT_EXAMINE_HOOK), for the tests; the program's descent
// has no such call.
extern void (*examine_hook)(const node *examined);
}  // namespace nearsplit

namespace keylist {
// The pairs of rs in file order; released by free_indexed.
indexed_data *mk_indexed(record *rs, int n);
// The record of the first pair, in file order, whose osm_id is `needle`; null when none has it.
const record *lookup_indexed(indexed_data *data, int64_t needle);
}  // namespace keylist

namespace keyhalving {
// Orders two index_record pairs by osm_id over the full int64_t range: negative, zero, positive.
int comp_func(const void *a, const void *b);
// The pairs of rs, sorted ascending by comp_func; released by free_indexed.
indexed_data *mk_indexed(record *rs, int n);
// A record whose osm_id is `needle`, by halving search (any one of several that share it); null
// when none has it. Probes at most floor(log2 n) + 1 pairs, none when n is 0.
const record *lookup_indexed(indexed_data *data, int64_t needle);
// When set, called with every pair index that lookup_indexed probes. It exists only in the
// strategies library (built with KEYHALVING_PROBE_HOOK), for the tests.
extern void (*observe_probe)(int index);
}  // namespace keyhalving
