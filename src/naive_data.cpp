// Build and release of the linear strategies' descriptor.
#include "naive_data.h"

#include <cstdlib>

#include "alloc_or_exit.h"

naive_data *mk_naive(record *rs, int n) {
    naive_data *data = static_cast<naive_data *>(alloc_or_exit(sizeof(naive_data)));
    data->rs = rs;
    data->n = n;
    return data;
}

void free_naive(naive_data *data) { free(data); }
