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

// The adapters behind typed_trio: each passes the untyped handle on as a pointer to the
// strategy's own index structure, or hands the built one back untyped.
namespace trio_adapters {
template <auto fn>
struct handle_out;  // a build function: its index returned as the handle
template <typename data, typename... args, data *(*fn)(args...)>
struct handle_out<fn> {
    static void *call(args... a) { return fn(a...); }
};

template <auto fn>
struct handle_in;  // a release or lookup function: the handle taken as its first argument
template <typename result, typename data, typename... args, result (*fn)(data *, args...)>
struct handle_in<fn> {
    static result call(void *index, args... a) { return fn(static_cast<data *>(index), a...); }
};
}  // namespace trio_adapters

// The trio of type `trio` over a strategy's functions declared with its own types: the build
// returns a pointer to the index structure, the release and the lookup take it first; the other
// parameters and the results are those of the trio's types. A function of another shape does
// not compile.
template <typename trio, auto mk, auto release, auto lookup>
inline constexpr trio typed_trio = {&trio_adapters::handle_out<mk>::call,
                                    &trio_adapters::handle_in<release>::call,
                                    &trio_adapters::handle_in<lookup>::call};
