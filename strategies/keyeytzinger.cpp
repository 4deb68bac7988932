// keyeytzinger: identifier queries answered from the distinct identifiers laid out as a complete
// binary search tree in breadth-first (Eytzinger) order: the root at 1, the children of k at 2k
// and 2k + 1. The descent takes no branch on the keys (the comparison's result picks the child
// by arithmetic) and asks for the cache line four levels below it while it works on this one,
// so that the memory reads of consecutive levels overlap instead of waiting on each other.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>

#include "alloc_or_exit.h"
#include "id_query.h"
#include "indexed_data.h"

namespace keyeytzinger {
namespace {

// The keys' array is aligned to a cache line, so that the 16 descendants four levels below k,
// keys[16k] to keys[16k + 15], fill exactly two lines.
constexpr size_t cache_line = 64;

// Asks for the line holding `address` without reading it. The descent asks for lines beyond
// the array near the leaves; a prefetch never faults, and the address is formed as an integer
// so that no pointer leaves its array.
inline void prefetch(const int64_t *base, size_t index) {
    __builtin_prefetch(reinterpret_cast<const void *>(reinterpret_cast<uintptr_t>(base) +
                                                      index * sizeof(int64_t)));
}

}  // namespace

struct eytzinger_data {
    int64_t *keys;           // owned: m + 1 slots, aligned to a cache line; keys[1..m] the
                             // distinct identifiers in breadth-first order, keys[0] unused
    const record **records;  // owned: m + 1 slots; records[k] the first record of keys[k]
    size_t m;                // the number of distinct identifiers
};

namespace {

// Fills slots k and below in order: an in-order walk of the implicit tree meets its slots in
// ascending key order, so it hands them the sorted pairs one by one.
void fill(eytzinger_data *data, const index_record *sorted, size_t *next, size_t k) {
    if (k > data->m) return;
    fill(data, sorted, next, 2 * k);
    data->keys[k] = sorted[*next].osm_id;
    data->records[k] = sorted[*next].record;
    ++*next;
    fill(data, sorted, next, 2 * k + 1);
}

}  // namespace

eytzinger_data *mk_eytzinger(record *rs, int n) {
    // The pairs sorted by identifier, and by record address among equal ones: the driver's
    // records lie in file order, so the first pair of each identifier holds its first record.
    indexed_data *pairs = pair_records(rs, n);
    std::sort(pairs->irs, pairs->irs + n, [](const index_record &a, const index_record &b) {
        return a.osm_id != b.osm_id ? a.osm_id < b.osm_id : a.record < b.record;
    });
    index_record *end = std::unique(
        pairs->irs, pairs->irs + n,
        [](const index_record &a, const index_record &b) { return a.osm_id == b.osm_id; });

    eytzinger_data *data = static_cast<eytzinger_data *>(alloc_or_exit(sizeof(eytzinger_data)));
    data->m = size_t(end - pairs->irs);
    const size_t key_bytes = (data->m + 1) * sizeof(int64_t);
    data->keys = static_cast<int64_t *>(
        std::aligned_alloc(cache_line, (key_bytes + cache_line - 1) / cache_line * cache_line));
    if (!data->keys) exit_out_of_memory();
    data->records =
        static_cast<const record **>(alloc_or_exit((data->m + 1) * sizeof(const record *)));
    data->keys[0] = 0;
    data->records[0] = nullptr;
    size_t next = 0;
    fill(data, pairs->irs, &next, 1);
    free_indexed(pairs);
    return data;
}

void free_eytzinger(eytzinger_data *data) {
    if (!data) return;
    free(data->keys);
    free(data->records);
    free(data);
}

const record *lookup_eytzinger(eytzinger_data *data, int64_t needle) {
    const int64_t *keys = data->keys;
    const size_t m = data->m;
    size_t k = 1;
    // Each step goes to the right child when the key is below the needle, else to the left; the
    // walk ends past a leaf, and the bits of k below its leading 1 record the turns, a 1 for
    // each right one. The slot where the walk last turned left holds the least key not below
    // the needle.
    while (k <= m) {
        prefetch(keys, 16 * k);
        prefetch(keys, 16 * k + 8);
        k = 2 * k + (keys[k] < needle);
    }
    // Undo the right turns since the last left one, and that left turn: 0 when there was none
    // (every key is below the needle).
    k >>= std::countr_one(k) + 1;
    return k != 0 && keys[k] == needle ? data->records[k] : nullptr;
}

// The lookup answers what keyscan answers: the first record in the file with the identifier,
// or null.
extern const id_query::trio trio =
    id_query::trio_of<mk_eytzinger, free_eytzinger, lookup_eytzinger>;

}  // namespace keyeytzinger
