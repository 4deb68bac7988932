// Checks text for well-formed UTF-8: the shortest encoding of each character, no surrogate
// halves, nothing beyond U+10FFFF.
#pragma once

#include <cstddef>

// The offset of the first byte that does not begin a well-formed character in the `length`
// bytes at `text`, or `length` when they are all well formed.
size_t invalid_utf8_at(const char *text, size_t length);
