// A program's index strategy as its driver takes it: the build, release and lookup functions,
// fitted to the three function types of one driver unit (coord_query or id_query). Each program
// defines its trio once, beside its strategy; its main, the tests, the benchmarks and the fuzzers
// all call the strategy through it.
#pragma once

template <typename mk_index_type, typename free_index_type, typename lookup_type>
struct strategy_trio {
    mk_index_type mk;         // builds the index over the driver's records
    free_index_type release;  // releases what mk returned
    lookup_type lookup;       // answers one query from the index
};
