// keyscan: identifier queries answered by a linear scan of the records in file order.
#include "keyscan.h"

#include "naive_data.h"

namespace keyscan {

const record *lookup_naive(naive_data *data, int64_t needle) {
    const int n = data->n;
    const record *rs = data->rs;
    int i = 0;
    // Unrolled by four, in order: one test of the count for four records. The tests of the
    // records are all but never taken, so four of them cost about as much as one: the plain loop
    // took 1.3 to 1.5 times as long over 10^5 and 10^6 places, measured in one process.
    for (; i + 4 <= n; i += 4) {
        if (rs[i].osm_id == needle) return &rs[i];
        if (rs[i + 1].osm_id == needle) return &rs[i + 1];
        if (rs[i + 2].osm_id == needle) return &rs[i + 2];
        if (rs[i + 3].osm_id == needle) return &rs[i + 3];
    }
    for (; i < n; ++i)
        if (rs[i].osm_id == needle) return &rs[i];
    return nullptr;
}

const id_query::trio trio = id_query::trio_of<mk_naive, free_naive, lookup_naive>;

}  // namespace keyscan
