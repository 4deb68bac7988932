// keylist's strategy, declared with its own types so that tests, benchmarks and fuzzers can call
// it directly: a linear scan of identifier-and-record pairs in file order.
#pragma once

#include <cstdint>

#include "id_query.h"
#include "indexed_data.h"
#include "record.h"

namespace keylist {
// The pairs of rs in file order; released by free_indexed.
indexed_data *mk_indexed(record *rs, int n);
// The record of the first pair, in file order, whose osm_id is `needle`; null when none has it.
const record *lookup_indexed(indexed_data *data, int64_t needle);

// The strategy fitted to the identifier driver's three types: what the program's main runs, and
// what the tests, benchmarks and fuzzers call to use the strategy as the program does.
extern const id_query::trio trio;
}  // namespace keylist
