// The index strategies of the library-backed programs, declared with their own types so that the
// tests can call them directly. Each program's strategy lives in its one source file, in a
// namespace named after the program; its index structure is private to that unit. Only the
// strategies of the programs that were built (their library was found) exist.
#pragma once

#include <cstdint>

#include "coord_query.h"
#include "id_query.h"
#include "record.h"

namespace nearflann {
struct flann_data;
// nanoflann's k-d tree (leaf size 10) over the coordinates of rs; released by free_flann.
flann_data *mk_flann(record *rs, int n);
void free_flann(flann_data *data);
// A record at the smallest calc_euclidean distance from (lon, lat), any one of several that
// tie; null when there is no record.
const record *lookup_flann(flann_data *data, double lon, double lat);
// The strategy fitted to the coordinate driver's types: what main runs and the tests call.
extern const coord_query::trio trio;
}  // namespace nearflann

namespace nearrtree {
struct rtree_data;
// Boost.Geometry's R-tree, bulk-loaded with the coordinates of rs; released by free_rtree.
rtree_data *mk_rtree(record *rs, int n);
void free_rtree(rtree_data *data);
// A record at the smallest calc_euclidean distance from (lon, lat), any one of several that
// tie; null when there is no record.
const record *lookup_rtree(rtree_data *data, double lon, double lat);
// The strategy fitted to the coordinate driver's types: what main runs and the tests call.
extern const coord_query::trio trio;
}  // namespace nearrtree

namespace keyhash {
struct hash_data;
// A hash map from each identifier of rs to its first record in file order; released by
// free_hash.
hash_data *mk_hash(record *rs, int n);
void free_hash(hash_data *data);
// The first record, in file order, whose osm_id is `needle`; null when none has it.
const record *lookup_hash(hash_data *data, int64_t needle);
// The strategy fitted to the identifier driver's types: what main runs and the tests call.
extern const id_query::trio trio;
}  // namespace keyhash

namespace keyswiss {
struct swiss_data;
// absl::flat_hash_map from each identifier of rs to its first record in file order; released by
// free_swiss.
swiss_data *mk_swiss(record *rs, int n);
void free_swiss(swiss_data *data);
// The first record, in file order, whose osm_id is `needle`; null when none has it.
const record *lookup_swiss(swiss_data *data, int64_t needle);
// The strategy fitted to the identifier driver's types: what main runs and the tests call.
extern const id_query::trio trio;
}  // namespace keyswiss
