// nearscan: nearest-place queries answered by measuring the distance to every record.
#include "nearscan.h"

#include "euclidean_distance.h"
#include "naive_data.h"

namespace nearscan {

const record *lookup_naive(naive_data *data, double lon, double lat) {
    const double search_coords[2] = {lon, lat};
    const int n = data->n;
    const record *rs = data->rs;
    if (n == 0) return nullptr;

    const record *closest = &rs[0];
    const double first[2] = {rs[0].lon, rs[0].lat};
    // A distance that is not a number fails every comparison, so as the starting best it would
    // never be replaced: a record without a position would answer every query. Counted as
    // infinitely far instead, it gives way to any record at a numeric distance.
    double closest_dist = nan_as_infinity(calc_euclidean(search_coords, first));

    // Only a strictly nearer record replaces the best, so the earliest of equally near ones wins.
    for (int i = 1; i < n; ++i) {
        const double coords[2] = {rs[i].lon, rs[i].lat};
        const double dist = calc_euclidean(search_coords, coords);
        if (closest_dist > dist) {
            closest = &rs[i];
            closest_dist = dist;
        }
    }
    return closest;
}

const coord_query::trio trio = coord_query::trio_of<mk_naive, free_naive, lookup_naive>;

}  // namespace nearscan
