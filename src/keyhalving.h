// keyhalving's strategy, declared with its own types so that tests, benchmarks and fuzzers can
// call it directly: a halving search of identifier-and-record pairs sorted by identifier.
#pragma once

#include <cstdint>

#include "id_query.h"
#include "indexed_data.h"
#include "record.h"

namespace keyhalving {
// Orders two index_record pairs by osm_id over the full int64_t range: negative, zero, positive.
int comp_func(const void *a, const void *b);
// The pairs of rs, sorted ascending by comp_func; released by free_indexed.
indexed_data *mk_indexed(record *rs, int n);
// A record whose osm_id is `needle`, by halving search (any one of several that share it); null
// when none has it. Probes at most floor(log2 n) + 1 pairs, none when n is 0.
const record *lookup_indexed(indexed_data *data, int64_t needle);
// When set, called with every pair index that lookup_indexed probes, in order. It exists only in
// the strategies library (built with STRATEGY_HOOKS); the program's search has no such call.
extern void (*probe_hook)(int index);

// The strategy fitted to the identifier driver's three types: what the program's main runs, and
// what the tests, benchmarks and fuzzers call to use the strategy as the program does.
extern const id_query::trio trio;
}  // namespace keyhalving
