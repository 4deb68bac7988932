// The figures that the timing lines print: 32-bit conversion first, then the division.
#include "timing.h"

#include <gtest/gtest.h>

namespace {

TEST(Timing, SpanFiguresWrapAt32BitsBeforeDividing) {
    const uint64_t two_31 = 1ULL << 31;
    struct {
        uint64_t span;
        int32_t us, ms;
    } cases[] = {
        {0, 0, 0},
        {999, 999, 0},    // just under one millisecond
        {1999, 1999, 1},  // just under two
        {two_31 - 1, INT32_MAX, 2147483},
        {two_31, INT32_MIN, -2147483},  // wraps to a negative figure
        {two_31 + 5000, INT32_MIN + 5000, -2147478},
        {1ULL << 32, 0, 0},
        {(1ULL << 32) + 1500, 1500, 1},
        {uint64_t(0) - 1, -1, 0},         // clock set back by 1 us
        {uint64_t(0) - 2500, -2500, -2},  // set back by 2.5 ms: truncated toward zero
    };
    for (const auto &c : cases) {
        EXPECT_EQ(span_us_figure(c.span), c.us) << c.span;
        EXPECT_EQ(span_ms_figure(c.span), c.ms) << c.span;
    }
}

}  // namespace
