// The strategies written beside the five, each in one source file of this folder, declared here
// so that the tests and the fuzzers can call them as their programs do. Each unit's index
// structure stays private to it.
#pragma once

#include "coord_query.h"
#include "id_query.h"

namespace neargrid {
// A uniform grid over the extent of the places with a numeric position, searched ring by ring
// from the query's cell. The lookup answers a place at the smallest calc_euclidean distance,
// any one of several that tie; the first record where no place lies at a finite distance (no
// place has a position, or the query is no point); null when there is no record.
extern const coord_query::trio trio;
}  // namespace neargrid

namespace keyeytzinger {
// The identifiers, each with its first record in file order, in breadth-first (Eytzinger)
// order, searched without branches. The lookup answers what keyscan answers: the first record
// in the file with the identifier, or null.
extern const id_query::trio trio;
}  // namespace keyeytzinger
