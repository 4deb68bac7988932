// The pieces of the result lines against printf itself: every double must come out as "%f"
// writes it and every integer as "%ld" writes it, byte for byte.
#include "result_line.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

std::string fixed(double value) {
    char text[fixed_room];
    return std::string(text, put_fixed(text, value));
}

std::string printed(double value) {
    char text[fixed_room + 8];
    snprintf(text, sizeof(text), "%f", value);
    return text;
}

TEST(ResultLine, DoublesAsPercentF) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double cases[] = {0.0,
                            -0.0,
                            12.5,
                            -180.0,
                            55.7,
                            13.41053,
                            -0.0000004,
                            0.0000005,
                            -0.0000005,
                            0.0000015,
                            0.0000025,  // ties at the seventh decimal: to even, as printf rounds
                            0.0078125,
                            999999.9999995,
                            123.4564995,
                            4.9e-324,
                            -2.2250738585072014e-308,
                            1.7976931348623157e308,
                            -1e300,
                            1e22,
                            9007199254740993.0,
                            HUGE_VAL,
                            -HUGE_VAL,
                            nan,
                            -nan};
    for (double value : cases) EXPECT_EQ(fixed(value), printed(value)) << value;

    std::mt19937_64 rng(3);
    for (int i = 0; i < 300000; ++i) {
        uint64_t bits = rng();
        double value;
        if (i % 3 == 0) {
            memcpy(&value, &bits, sizeof(value));  // any double, not-a-numbers included
        } else if (i % 3 == 1) {
            value = std::ldexp(static_cast<double>(bits >> 11), -static_cast<int>(rng() % 80));
        } else {  // near coordinates with six decimals, and exactly between two of them
            value = static_cast<double>(static_cast<int64_t>(bits % 360000000) - 180000000) / 1e6 +
                    (rng() & 1 ? 5e-7 : 0);
        }
        ASSERT_EQ(fixed(value), printed(value)) << value;
    }
}

TEST(ResultLine, IntegersAsPercentLd) {
    for (int64_t value : {int64_t{0}, int64_t{-3}, int64_t{42}, int64_t{2950159},
                          int64_t{INT32_MIN}, int64_t{INT64_MAX}, int64_t{INT64_MIN}}) {
        char text[24], expected[24];
        snprintf(expected, sizeof(expected), "%" PRId64, value);
        EXPECT_EQ(std::string(text, put_integer(text, value)), expected);
    }
}

}  // namespace
