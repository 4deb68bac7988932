// The pseudo-random source of the data tools: xoshiro256** seeded through splitmix64, so that
// a seed gives the same stream on every machine and with every standard library (whose
// distributions may differ from one library to the next, so none of them is used).
#pragma once

#include <cmath>
#include <cstdint>

// splitmix64's finaliser: a bijection of 64-bit values that scatters neighbouring inputs.
inline uint64_t mix64(uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

struct random_state {
    uint64_t s[4];
};

inline random_state seed_random(uint64_t seed) {
    random_state r;
    for (int i = 0; i < 4; ++i) r.s[i] = seed = mix64(seed);
    return r;
}

inline uint64_t next_u64(random_state &r) {
    uint64_t *s = r.s;
    uint64_t rotated = s[1] * 5;
    uint64_t result = ((rotated << 7) | (rotated >> 57)) * 9;
    uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = (s[3] << 45) | (s[3] >> 19);
    return result;
}

// Uniform in [0, 1).
inline double next_unit(random_state &r) {
    return static_cast<double>(next_u64(r) >> 11) * 0x1.0p-53;
}

// Uniform in [0, n) for n > 0 (multiply-shift; the bias is below 2^-32 for the n used here).
inline uint64_t next_below(random_state &r, uint64_t n) {
    __extension__ typedef unsigned __int128 wide;  // a GNU type, outside ISO C++
    return static_cast<uint64_t>((static_cast<wide>(next_u64(r)) * n) >> 64);
}

// Uniform in [lo, hi).
inline double next_between(random_state &r, double lo, double hi) {
    return lo + (hi - lo) * next_unit(r);
}

// Two independent standard normal values (Box-Muller).
inline void next_normal_pair(random_state &r, double &a, double &b) {
    double radius = std::sqrt(-2.0 * std::log(1.0 - next_unit(r)));  // 1 - u is in (0, 1]
    double angle = 6.283185307179586 * next_unit(r);
    a = radius * std::cos(angle);
    b = radius * std::sin(angle);
}
