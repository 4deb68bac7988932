// The planar distance of the nearest-place programs: longitude and latitude as plain numbers on
// two perpendicular axes of equal weight, with no projection and no wrap-around. Private to
// each unit that includes it.
#pragma once

#include <cmath>
#include <limits>

// The square of the distance below, exactly the sum under its root. The root never reverses an
// order, so a search may rank places by this value and still answer at the smallest distance.
static inline double squared_euclidean(const double *coord_1, const double *coord_2) {
    return std::pow(coord_1[0] - coord_2[0], 2.0) + std::pow(coord_1[1] - coord_2[1], 2.0);
}

// The distance between two coordinate pairs (longitude at index 0, latitude at index 1).
// Callers pass the query pair first.
static inline double calc_euclidean(const double *coord_1, const double *coord_2) {
    return std::sqrt(squared_euclidean(coord_1, coord_2));
}

// A distance as the nearest-place searches rank it: one that is not a number (from a coordinate
// that is not a number) counts as infinitely far, so that any numeric distance is nearer. A
// search needs it only for its starting best, since a later comparison with a distance that
// is not a number never succeeds; docs/design.md, "Not a number".
static inline double nan_as_infinity(double distance) {
    return std::isnan(distance) ? std::numeric_limits<double>::infinity() : distance;
}
