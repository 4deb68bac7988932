// keyscan: identifier queries answered by a linear scan of the records in file order.
#include "id_query.h"
#include "naive_data.h"
#include "strategies.h"

namespace keyscan {

const record *lookup_naive(naive_data *data, int64_t needle) {
    const int n = data->n;
    const record *rs = data->rs;
    for (int i = 0; i < n; ++i)
        if (rs[i].osm_id == needle) return &rs[i];
    return nullptr;
}

}  // namespace keyscan

#ifndef STRATEGIES_ONLY
int main(int argc, char **argv) {
    return id_query_loop(
        argc, argv, [](record *rs, int n) -> void * { return mk_naive(rs, n); },
        [](void *index) { free_naive(static_cast<naive_data *>(index)); },
        [](void *index, int64_t needle) {
            return keyscan::lookup_naive(static_cast<naive_data *>(index), needle);
        });
}
#endif
