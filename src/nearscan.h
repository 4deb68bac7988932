// nearscan's strategy, declared with its own types so that tests, benchmarks and fuzzers can call
// it directly: the distance to every record, for the nearest place.
#pragma once

#include "coord_query.h"
#include "naive_data.h"
#include "record.h"

namespace nearscan {
// The record nearest to (lon, lat) by calc_euclidean, the earliest in file order among equally
// near ones; null when there is no record. A record whose distance is not a number (a coordinate
// that is not a number) counts as infinitely far, so it is returned only when no record lies at
// a numeric distance.
const record *lookup_naive(naive_data *data, double lon, double lat);

// The strategy fitted to the nearest-place driver's three types: what the program's main runs, and
// what the tests, benchmarks and fuzzers call to use the strategy as the program does.
extern const coord_query::trio trio;
}  // namespace nearscan
