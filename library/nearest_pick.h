// The answer of a library's nearest search, chosen by the nearest-place programs' own distance.
//
// The libraries rank places by their own squared distance, which rounds differently from
// calc_euclidean (a square root of a sum of powers): two places a few units in the last place
// apart may come out in the other order. So a search here offers every place whose squared
// distance lies within a thin shell above the smallest one it has met, and the place kept is
// the one nearest by calc_euclidean. Places without a numeric position are never handed to a
// library (a coordinate that is not a number breaks its comparisons); they are as far as
// nearscan counts them, infinitely, and answer only when no place has a numeric distance.
#pragma once

#include <cmath>

#include "euclidean_distance.h"
#include "record.h"

// True when the record has a numeric, finite position: the records that a library indexes.
inline bool has_position(const record &r) { return std::isfinite(r.lon) && std::isfinite(r.lat); }

// The upper edge of the shell above a squared distance. One part in 10^9 is far above the
// rounding that separates the two distances (a few parts in 10^16) and the rounding of the
// bounds a tree search prunes with, and far below any real gap between places; the absolute
// term covers squared distances in the subnormal range.
inline double shell_edge(double squared) { return squared + squared * 1e-9 + 1e-300; }

// The place nearest to `query` by calc_euclidean among those offered; the first offered among
// equally near ones. A place is offered with the copy of its coordinates that the library holds,
// so that a lookup reads no record.
struct nearest_pick {
    const double *query;
    const record *best = nullptr;
    double best_distance = 0;

    void offer(double lon, double lat, const record *r) {
        const double point[2] = {lon, lat};
        const double d = calc_euclidean(query, point);
        if (!best || d < best_distance) {
            best = r;
            best_distance = d;
        }
    }
};
