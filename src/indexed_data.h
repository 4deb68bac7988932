// The index of the two pair-array strategies (keylist and keyhalving): a compact copy of every
// record's identifier next to the record's address, owned by the descriptor. The records stay
// the driver's: the pairs point into its record array and never free or change a record.
#pragma once

#include <cstdint>

#include "record.h"

struct index_record {
    int64_t osm_id;               // a copy of the record's osm_id, taken when the index is built
    const struct record *record;  // the record it was copied from, in the driver's array
};

struct indexed_data {
    index_record *irs;  // owned: n pairs; their order is up to the strategy that built them
    int n;              // the number of pairs, equal to the number of records, 0 or more
};

// A new descriptor whose pair i holds the osm_id and the address of record i of rs, so the pairs
// stand in file order. Reads only the records' osm_id. A pair array or descriptor that cannot be
// allocated ends the program through alloc_or_exit. Released by free_indexed.
indexed_data *pair_records(record *rs, int n);

// Releases the pair array, then the descriptor; no record is touched. Accepts null.
void free_indexed(indexed_data *data);
