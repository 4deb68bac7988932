// The driver of the identifier programs, and the index strategy it runs: a trio of build,
// release and lookup functions over an untyped index handle. The driver owns the records, the
// index handle and its query line buffer; an index borrows the records and is released first.
#pragma once

#include <cstdint>

#include "record.h"
#include "strategy_trio.h"

// The unit's own strategy types, in a namespace of their own since the nearest-place driver
// declares the same names with another lookup type.
namespace id_query {
// Builds an index over the n records of rs.
typedef void *(*mk_index_fn)(record *rs, int n);
// Releases an index that the build function returned.
typedef void (*free_index_fn)(void *index);
// A record whose osm_id is `needle`, or null when there is none.
typedef const record *(*lookup_fn)(void *index, int64_t needle);
// An identifier strategy as one value.
using trio = strategy_trio<mk_index_fn, free_index_fn, lookup_fn>;
// The trio of a strategy's build, release and lookup functions declared with their own index
// type (see typed_trio).
template <auto mk, auto release, auto lookup>
inline constexpr trio trio_of = typed_trio<trio, mk, release, lookup>;
}  // namespace id_query

// Runs an identifier program over `strategy`: loads argv[1], builds the index, answers one
// identifier query per line of standard input, and prints the timing lines. Returns the exit
// status: 0 after a completed run, 1 when the place file could not be read, when reading standard
// input failed (after the total line for the queries answered) or when standard output could not
// be written. A wrong command line ends the process with status 1.
int id_query_loop(int argc, char **argv, const id_query::trio &strategy);

// The identifier a query line asks for, as atol reads it, saturated to the int64_t range.
int64_t parse_id_query(const char *line);

// Prints on standard output the result line that the identifier programs print for `needle`
// answered by `r`, or by nothing when `r` is null; for the tools that check answers against
// the programs' own printing.
void print_id_answer(int64_t needle, const record *r);
