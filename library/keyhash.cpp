// keyhash: identifier queries answered with std::unordered_map from each identifier to its first
// record, the structure a user would reach for instead of the three identifier programs.
#include <new>
#include <unordered_map>

#include "alloc_or_exit.h"
#include "id_query.h"
#include "library_strategies.h"

namespace keyhash {

struct hash_data {
    std::unordered_map<int64_t, const record *> first;  // osm_id -> its first record in file order
};

// The map throws when it runs out of memory; the program then ends as a build does that cannot
// get its memory.
hash_data *mk_hash(record *rs, int n) try {
    hash_data *data = new hash_data;
    data->first.reserve(static_cast<size_t>(n));
    // emplace keeps the record already stored for an identifier, so the first one in the file
    // answers, as in keyscan.
    for (int i = 0; i < n; ++i) data->first.emplace(rs[i].osm_id, &rs[i]);
    return data;
} catch (const std::bad_alloc &) {
    exit_out_of_memory();
}

void free_hash(hash_data *data) { delete data; }

const record *lookup_hash(hash_data *data, int64_t needle) {
    auto it = data->first.find(needle);
    return it == data->first.end() ? nullptr : it->second;
}

const id_query::trio trio = id_query::trio_of<mk_hash, free_hash, lookup_hash>;

}  // namespace keyhash
