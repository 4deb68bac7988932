// Wall-clock time in microseconds, and the figures that the timing lines print.
//
// Everything here is private to each unit that includes it; each such unit has its own clock
// value in static storage.
#pragma once

#include <sys/time.h>

#include <cstdint>

// The wall clock as an unsigned count of microseconds.
static inline uint64_t microseconds() {
    static struct timeval t;
    gettimeofday(&t, nullptr);
    return static_cast<uint64_t>(static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_usec);
}

// A span as a "%dus" figure: the count modulo 2^32, read as a signed 32-bit number, so a clock
// set back during a measurement prints as a negative figure.
static inline int32_t span_us_figure(uint64_t span) { return static_cast<int32_t>(span); }

// A span as a "%dms" figure: the 32-bit figure first, then divided by 1000 toward zero.
static inline int32_t span_ms_figure(uint64_t span) { return span_us_figure(span) / 1000; }
