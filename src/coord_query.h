// The driver of the nearest-place programs, and the index strategy it runs: a trio of build,
// release and lookup functions over an untyped index handle. The driver owns the records, the
// index handle and its query line buffer; an index borrows the records and is released first.
#pragma once

#include "record.h"
#include "strategy_trio.h"

// The unit's own strategy types, in a namespace of their own since the identifier driver
// declares the same names with another lookup type.
namespace coord_query {
// Builds an index over the n records of rs (the build may reorder them in place).
typedef void *(*mk_index_fn)(record *rs, int n);
// Releases an index that the build function returned.
typedef void (*free_index_fn)(void *index);
// The record nearest to (lon, lat), or null when there is none.
typedef const record *(*lookup_fn)(void *index, double lon, double lat);
// A nearest-place strategy as one value.
using trio = strategy_trio<mk_index_fn, free_index_fn, lookup_fn>;
// The trio of a strategy's build, release and lookup functions declared with their own index
// type (see typed_trio).
template <auto mk, auto release, auto lookup>
inline constexpr trio trio_of = typed_trio<trio, mk, release, lookup>;
}  // namespace coord_query

// Runs a nearest-place program over `strategy`: loads argv[1], builds the index, answers one
// "lon lat" query per line of standard input, and prints the timing lines. Returns the exit
// status: 0 after a completed run, 1 when the place file could not be read, when reading standard
// input failed (after the total line for the queries answered) or when standard output could not
// be written. A wrong command line ends the process with status 1. A line that does not hold two
// numbers is skipped.
int coord_query_loop(int argc, char **argv, const coord_query::trio &strategy);

// Reads a query line as the pattern "%lf %lf" does: true when it yields both numbers.
bool parse_coord_query(const char *line, double *lon, double *lat);

// The pieces of a result line, for the tools that check answers against the programs' own
// printing. Room for put_coord_pair's text: two "%f" of up to 320 bytes, the parentheses and
// the comma.
inline constexpr int coord_pair_room = 643;
// Writes "(%f,%f)", a coordinate pair as the result lines print it, and returns the end.
char *put_coord_pair(char *out, double lon, double lat);
// Writes "(%f,%f): ", the start of every result line for the query (lon, lat), and returns the
// end; `out` has room for coord_pair_room + 2.
char *put_coord_echo(char *out, double lon, double lat);
