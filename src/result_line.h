// The pieces of the drivers' result and timing lines, written exactly as printf writes "%f",
// "%d" and "%ld" but without its format parsing and its multi-precision decimal conversion:
// printing a million answers would otherwise take longer than loading the place file.
// Private to the two driver units (and their tests).
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

// Room for any double written by put_fixed: up to 309 integer digits, a sign, the point and six
// decimals.
inline constexpr int fixed_room = 320;

// Writes `value` as "%f" does (fixed-point, six decimals, correctly rounded with ties to even,
// "-0.000000" for negative zero) and returns the end. Infinities and not-a-numbers, whose text
// and sign printf decides, are left to printf.
inline char *put_fixed(char *out, double value) {
    if (!std::isfinite(value)) return out + snprintf(out, fixed_room, "%f", value);
    return std::to_chars(out, out + fixed_room, value, std::chars_format::fixed, 6).ptr;
}

// Writes `value` in decimal as "%d" and "%ld" do; returns the end. `out` has room for 20.
inline char *put_integer(char *out, int64_t value) {
    return std::to_chars(out, out + 20, value).ptr;
}

// Writes the text from `begin` to `end` to standard output.
inline void put_out(const char *begin, const char *end) {
    fwrite(begin, 1, static_cast<size_t>(end - begin), stdout);
}
