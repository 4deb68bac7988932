// Build and release of the pair-array strategies' descriptor.
#include "indexed_data.h"

#include <cstdlib>

#include "alloc_or_exit.h"

indexed_data *pair_records(record *rs, int n) {
    // alloc_or_exit never returns null, so zero pairs is an empty array, not a failure.
    index_record *irs =
        static_cast<index_record *>(alloc_or_exit(sizeof(index_record) * size_t(n)));
    for (int i = 0; i < n; ++i) irs[i] = {rs[i].osm_id, &rs[i]};
    indexed_data *data = static_cast<indexed_data *>(alloc_or_exit(sizeof(indexed_data)));
    data->irs = irs;
    data->n = n;
    return data;
}

void free_indexed(indexed_data *data) {
    if (!data) return;
    free(data->irs);
    free(data);
}
