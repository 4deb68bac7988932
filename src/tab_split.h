// Where the tabs of one line lie: the place-file reader's split, found 64 bytes at a time.
//
// The caller owns both the text and the array of offsets; nothing is kept between calls.
#pragma once

#include <cstddef>

// Room that find_tabs needs in its array beyond the `wanted` offsets it returns: it writes a
// whole block's worth of offsets before it compares the count with `wanted`.
constexpr int tab_offsets_slack = 64;

// Stores the offsets of the first `wanted` tabs of text[0, length) at tabs[0], tabs[1], ...,
// in order, and returns how many there are, at most `wanted`. `tabs` must have room for
// wanted + tab_offsets_slack offsets; the ones past the returned count mean nothing. Every
// byte counts, so a zero byte inside the text hides no later tab. Reads nothing outside
// text[0, length).
int find_tabs(const char *text, size_t length, size_t *tabs, int wanted);

// find_tabs as it is built where SSE2 is missing, each block's tabs found byte by byte; here
// so that the tests hold that form to the same results on any machine.
int find_tabs_portable(const char *text, size_t length, size_t *tabs, int wanted);
