// A stand-in nearest-place program for the driver's tests: its lookup answers with the first
// record whatever the query, and null for an empty place file.
#include "coord_query.h"

namespace {

const coord_query::trio first_record = {
    [](record *rs, int n) -> void * { return n > 0 ? rs : nullptr; }, [](void *) {},
    [](void *index, double, double) -> const record * { return static_cast<record *>(index); }};

}  // namespace

int main(int argc, char **argv) { return coord_query_loop(argc, argv, first_record); }
