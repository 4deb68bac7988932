// keyswiss: identifier queries answered with absl::flat_hash_map from each identifier to its
// first record, the flat open-addressing ("Swiss") table that a C++ user picks today in place of
// std::unordered_map: one control byte a slot, probed sixteen at a time, the slots inline.
#include <absl/container/flat_hash_map.h>

#include <new>

#include "alloc_or_exit.h"
#include "id_query.h"
#include "library_strategies.h"

namespace keyswiss {

struct swiss_data {
    absl::flat_hash_map<int64_t, const record *> first;  // osm_id -> its first record in file order
};

// The table allocates through operator new and throws when it runs out of memory; the program
// then ends as a build does that cannot get its memory.
swiss_data *mk_swiss(record *rs, int n) try {
    swiss_data *data = new swiss_data;
    data->first.reserve(static_cast<size_t>(n));
    // try_emplace keeps the record already stored for an identifier, so the first one in the
    // file answers, as in keyscan.
    for (int i = 0; i < n; ++i) data->first.try_emplace(rs[i].osm_id, &rs[i]);
    // Where most records share identifiers the table reserved for every record is mostly empty,
    // and lookups would spread over far more memory than the identifiers fill: shrink it to
    // fit them. (A shrink rehashes every entry, so a table that is well filled is left alone.)
    if (data->first.size() < static_cast<size_t>(n) / 4) data->first.rehash(0);
    return data;
} catch (const std::bad_alloc &) {
    exit_out_of_memory();
}

void free_swiss(swiss_data *data) { delete data; }

const record *lookup_swiss(swiss_data *data, int64_t needle) {
    auto it = data->first.find(needle);
    return it == data->first.end() ? nullptr : it->second;
}

const id_query::trio trio = id_query::trio_of<mk_swiss, free_swiss, lookup_swiss>;

}  // namespace keyswiss
