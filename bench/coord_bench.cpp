// Nearest-place look-ups and k-d tree builds (filled in as the coordinate strategies land).
#include "bench_table.h"
#include "coord_query.h"

void register_coord_benchmarks() {}
