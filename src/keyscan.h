// keyscan's strategy, declared with its own types so that tests, benchmarks and fuzzers can call
// it directly: a linear scan of the records in file order for an identifier.
#pragma once

#include <cstdint>

#include "id_query.h"
#include "naive_data.h"
#include "record.h"

namespace keyscan {
// The first record, in file order, whose osm_id is `needle`; null when none has it.
const record *lookup_naive(naive_data *data, int64_t needle);

// The strategy fitted to the identifier driver's three types: what the program's main runs, and
// what the tests, benchmarks and fuzzers call to use the strategy as the program does.
extern const id_query::trio trio;
}  // namespace keyscan
