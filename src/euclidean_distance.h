// The planar distance of the nearest-place programs: longitude and latitude as plain numbers on
// two perpendicular axes of equal weight, with no projection and no wrap-around. Private to
// each unit that includes it.
#pragma once

#include <cmath>

// The distance between two coordinate pairs (longitude at index 0, latitude at index 1).
// Callers pass the query pair first.
static inline double calc_euclidean(const double *coord_1, const double *coord_2) {
    return std::sqrt(std::pow(coord_1[0] - coord_2[0], 2.0) +
                     std::pow(coord_1[1] - coord_2[1], 2.0));
}
