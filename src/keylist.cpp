// keylist: identifier queries answered by a linear scan of identifier-and-record pairs kept in
// file order, so that a scan steps over one small pair per record instead of a whole record.
#include "keylist.h"

#include "indexed_data.h"

namespace keylist {

indexed_data *mk_indexed(record *rs, int n) { return pair_records(rs, n); }

const record *lookup_indexed(indexed_data *data, int64_t needle) {
    const int n = data->n;
    const index_record *irs = data->irs;
    int i = 0;
    // Unrolled by four, in order: one test of the count for four pairs. The tests of the pairs
    // are all but never taken, so four of them cost about as much as one: the plain loop
    // took 1.1 to 1.2 times as long over 10^5 and 10^6 places, measured in one process.
    for (; i + 4 <= n; i += 4) {
        if (irs[i].osm_id == needle) return irs[i].record;
        if (irs[i + 1].osm_id == needle) return irs[i + 1].record;
        if (irs[i + 2].osm_id == needle) return irs[i + 2].record;
        if (irs[i + 3].osm_id == needle) return irs[i + 3].record;
    }
    for (; i < n; ++i)
        if (irs[i].osm_id == needle) return irs[i].record;
    return nullptr;
}

const id_query::trio trio = id_query::trio_of<mk_indexed, free_indexed, lookup_indexed>;

}  // namespace keylist
