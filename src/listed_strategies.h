// The trio of every strategy of the strategies library, the five and those added, as their mains
// run them, in the order of the one list of programs; for the tests and the fuzzers that hold
// every strategy to the same rules. The rows come from the build (strategy_list.inc).
#pragma once

#include "coord_query.h"
#include "id_query.h"

#define LISTED_STRATEGY(name, kind)       \
    namespace name {                      \
    extern const kind##_query::trio trio; \
    }
#include "strategy_list.inc"
#undef LISTED_STRATEGY

// One strategy of the list; exactly one of its trios is set, by its kind.
struct listed_strategy {
    const char *name;
    const id_query::trio *id;
    const coord_query::trio *coord;
};

constexpr listed_strategy listed_trio(const char *name, const id_query::trio *id) {
    return {name, id, nullptr};
}
constexpr listed_strategy listed_trio(const char *name, const coord_query::trio *coord) {
    return {name, nullptr, coord};
}

inline const listed_strategy listed_strategies[] = {
#define LISTED_STRATEGY(name, kind) listed_trio(#name, &name::trio),
#include "strategy_list.inc"
#undef LISTED_STRATEGY
};
