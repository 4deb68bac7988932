// keylist: identifier queries answered by a linear scan of identifier-and-record pairs kept in
// file order, so that a scan steps over one small pair per record instead of a whole record.
#include "id_query.h"
#include "indexed_data.h"
#include "strategies.h"

namespace keylist {

indexed_data *mk_indexed(record *rs, int n) { return pair_records(rs, n); }

const record *lookup_indexed(indexed_data *data, int64_t needle) {
    const int n = data->n;
    const index_record *irs = data->irs;
    for (int i = 0; i < n; ++i)
        if (irs[i].osm_id == needle) return irs[i].record;
    return nullptr;
}

}  // namespace keylist

#ifndef STRATEGIES_ONLY
int main(int argc, char **argv) {
    return id_query_loop(
        argc, argv, [](record *rs, int n) -> void * { return keylist::mk_indexed(rs, n); },
        [](void *index) { free_indexed(static_cast<indexed_data *>(index)); },
        [](void *index, int64_t needle) {
            return keylist::lookup_indexed(static_cast<indexed_data *>(index), needle);
        });
}
#endif
