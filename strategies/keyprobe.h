// keyprobe's strategy, declared with its own types so that the tests can watch it probe: open
// addressing over buckets of one cache line, each identifier hashed to a home bucket.
#pragma once

#include <cstddef>
#include <cstdint>

#include "id_query.h"
#include "record.h"

namespace keyprobe {
struct probe_data;
// A table of the distinct identifiers of rs, each with its first record in file order; released
// by free_probe.
probe_data *mk_probe(record *rs, int n);
void free_probe(probe_data *data);
// The first record, in file order, whose osm_id is `needle`; null when none has it.
const record *lookup_probe(const probe_data *data, int64_t needle);
// When set, called with the number of every bucket that lookup_probe reads, in order (none for
// an identifier that the filter turns away). It exists only in the strategies library (built
// with STRATEGY_HOOKS); the program's lookup has no such call.
extern void (*probe_hook)(size_t bucket);

// The strategy fitted to the identifier driver's three types.
extern const id_query::trio trio;
}  // namespace keyprobe
