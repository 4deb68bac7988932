// keyprobe: identifier queries answered by open addressing over buckets of one cache line. Each
// distinct identifier is kept once, with the index of its first record in the file, in the
// bucket its hash picks or, when that bucket is full, in the first bucket after it with room;
// a full bucket is marked, so that a lookup goes on past it only then. A present identifier thus
// costs one cache line in almost every lookup, and no record is read to confirm it: the bucket
// holds the whole identifier.
//
// An absent identifier would cost the same line, and a table of a million identifiers is far
// larger than the caches. Beside the table, a blocked Bloom filter of one byte an identifier
// (three bits of one 64-bit word) turns away all but about 4% of absent identifiers from the
// filter's word alone, and the filter is small enough to stay cached: an eighth of the
// table's size, a thousandth of it in the first level of cache where the table would sit in the
// second. The bucket is read only
// after the filter lets the identifier through: asking for its line before reading the filter,
// so that a present identifier waits for one miss rather than a filter read and a miss, made
// absent identifiers slower than the time it saved present ones (their lines, asked for and
// never used, push the filter out of the cache).
//
// The table is sized by distinct identifiers: a file that repeats identifiers leaves a table
// built for every record mostly empty, and that table is built again at the size its
// identifiers need.
#include "keyprobe.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "alloc_or_exit.h"
#include "strategy_hooks.h"

namespace keyprobe {

#ifdef STRATEGY_HOOKS
void (*probe_hook)(size_t bucket) = nullptr;
#endif

namespace {

constexpr size_t cache_line = 64;
// The compilers' 128-bit integer, for the high half of a 64-bit product (one instruction).
__extension__ typedef unsigned __int128 wide;
constexpr unsigned slots = 5;  // 5 identifiers and 5 record indexes, and the state, fill a line
constexpr uint32_t count_mask = 7;
constexpr uint32_t overflowed = 8;  // a full bucket that an identifier went past

struct alignas(cache_line) bucket {
    int64_t keys[slots];      // the identifiers in the order they came
    uint32_t records[slots];  // the index of each identifier's first record
    uint32_t state;           // the count of identifiers, and `overflowed`
};
static_assert(sizeof(bucket) == cache_line);

// Buckets per identifier: at most 7/10 of the slots are filled, so that a bucket is seldom full.
size_t buckets_for(size_t identifiers) { return identifiers * 2 / 7 + 1; }

// A 64-bit mix of the identifier: the 128-bit product of the identifier with an odd constant,
// its halves folded together, so that every bit of the identifier reaches every bit of the hash.
// Identifiers that differ in few bits or only in high ones (runs of consecutive identifiers,
// multiples of a power of two, the two ends of the range) land far apart.
inline uint64_t mix(int64_t id) {
    const wide product = static_cast<wide>(static_cast<uint64_t>(id) ^ 0x243f6a8885a308d3ULL) *
                         0x9e3779b97f4a7c15ULL;
    return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

// `hash` scaled onto 0 .. count - 1 by its high bits, without a division.
inline size_t scaled(uint64_t hash, size_t count) {
    return static_cast<size_t>((static_cast<wide>(hash) * count) >> 64);
}

// The filter's word for a hash (from a second mix of it, independent of the bit positions), and
// the three bits it sets there (from the hash's low 18 bits).
inline size_t filter_word(uint64_t hash, size_t words) {
    return scaled(hash * 0xc2b2ae3d27d4eb4fULL, words);
}
inline uint64_t filter_bits(uint64_t hash) {
    return (uint64_t(1) << (hash & 63)) | (uint64_t(1) << ((hash >> 6) & 63)) |
           (uint64_t(1) << ((hash >> 12) & 63));
}

}  // namespace

struct probe_data {
    bucket *buckets;  // owned, aligned to a cache line
    size_t bucket_count;
    uint64_t *filter;  // owned: one byte an identifier, at least one word
    size_t filter_words;
    const record *rs;  // borrowed: the driver's records
};

namespace {

bucket *new_buckets(size_t count) {
    void *buckets = std::aligned_alloc(cache_line, count * sizeof(bucket));
    if (!buckets) exit_out_of_memory();
    memset(buckets, 0, count * sizeof(bucket));
    return static_cast<bucket *>(buckets);
}

// Stores `id` with its record's index unless the table holds it already. Returns whether it
// was new.
bool insert(bucket *buckets, size_t count, int64_t id, uint64_t hash, uint32_t index) {
    size_t at = scaled(hash, count);
    for (;;) {
        bucket &b = buckets[at];
        const uint32_t held = b.state & count_mask;
        for (uint32_t i = 0; i < held; ++i)
            if (b.keys[i] == id) return false;
        if (held < slots) {
            b.keys[held] = id;
            b.records[held] = index;
            ++b.state;
            return true;
        }
        // A bucket that holds an identifier never loses it, so one with room was never full,
        // and an identifier is always in its home bucket or past full ones.
        b.state |= overflowed;
        at = at + 1 == count ? 0 : at + 1;
    }
}

// How far ahead of the record being stored the build asks for its home bucket's line.
constexpr int build_ahead = 16;

}  // namespace

probe_data *mk_probe(record *rs, int n) {
    probe_data *data = static_cast<probe_data *>(alloc_or_exit(sizeof(probe_data)));
    const size_t records = n > 0 ? size_t(n) : 0;
    // Sized for every record first, as if all identifiers were distinct.
    size_t count = buckets_for(records);
    bucket *buckets = new_buckets(count);
    size_t distinct = 0;
    for (size_t i = 0; i < records; ++i) {
        if (i + build_ahead < records)
            __builtin_prefetch(&buckets[scaled(mix(rs[i + build_ahead].osm_id), count)], 1);
        // Records come in file order, so the first record of an identifier is the one stored.
        distinct += insert(buckets, count, rs[i].osm_id, mix(rs[i].osm_id), uint32_t(i));
    }
    if (buckets_for(distinct) < count / 2) {
        // Most records share identifiers: the identifiers move to a table of their own size.
        const size_t smaller = buckets_for(distinct);
        bucket *moved = new_buckets(smaller);
        for (size_t at = 0; at < count; ++at)
            for (uint32_t i = 0; i < (buckets[at].state & count_mask); ++i)
                insert(moved, smaller, buckets[at].keys[i], mix(buckets[at].keys[i]),
                       buckets[at].records[i]);
        free(buckets);
        buckets = moved;
        count = smaller;
    }
    data->buckets = buckets;
    data->bucket_count = count;
    data->rs = rs;
    data->filter_words = distinct / 8 + 1;
    data->filter = static_cast<uint64_t *>(alloc_or_exit(data->filter_words * sizeof(uint64_t)));
    memset(data->filter, 0, data->filter_words * sizeof(uint64_t));
    for (size_t at = 0; at < count; ++at)
        for (uint32_t i = 0; i < (buckets[at].state & count_mask); ++i) {
            const uint64_t hash = mix(buckets[at].keys[i]);
            data->filter[filter_word(hash, data->filter_words)] |= filter_bits(hash);
        }
    return data;
}

void free_probe(probe_data *data) {
    if (!data) return;
    free(data->buckets);
    free(data->filter);
    free(data);
}

const record *lookup_probe(const probe_data *data, int64_t needle) {
    const uint64_t hash = mix(needle);
    size_t at = scaled(hash, data->bucket_count);
    const bucket *b = &data->buckets[at];
    const uint64_t bits = filter_bits(hash);
    if ((data->filter[filter_word(hash, data->filter_words)] & bits) != bits) return nullptr;
    for (;;) {
        STRATEGY_HOOK(probe_hook, at);
        // All five slots compared at once, without a branch on where the identifier lies, then
        // only those in use kept.
        uint32_t match = 0;
        for (unsigned i = 0; i < slots; ++i) match |= uint32_t(b->keys[i] == needle) << i;
        match &= (uint32_t(1) << (b->state & count_mask)) - 1;
        if (match) return &data->rs[b->records[std::countr_zero(match)]];
        // A bucket that was never full holds every identifier whose home it is.
        if (!(b->state & overflowed)) return nullptr;
        at = at + 1 == data->bucket_count ? 0 : at + 1;
        b = &data->buckets[at];
    }
}

// The lookup answers what keyscan answers: the first record in the file with the identifier,
// or null.
extern const id_query::trio trio = id_query::trio_of<mk_probe, free_probe, lookup_probe>;

}  // namespace keyprobe
