// The index strategies of the five programs, declared with their own types so that tests and
// benchmarks can call them directly. Each program's strategy lives in its main unit, in a
// namespace named after the program, since the same strategy names recur across programs.
#pragma once

#include <cstdint>

#include "naive_data.h"
#include "record.h"

namespace keyscan {
// The first record, in file order, whose osm_id is `needle`; null when none has it.
const record *lookup_naive(naive_data *data, int64_t needle);
}  // namespace keyscan
