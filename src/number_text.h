// The numbers of a place file's numeric columns: conversions with the semantics of atol, atoi
// and atof (leading white space, an optional sign, the longest prefix that forms a number, the
// point as decimal separator) that saturate out of range instead of being undefined.
//
// Each takes a column's text and its end; nothing at or beyond `end` is read, and a zero byte
// before `end` ends the number as it ends the text. The reader converts from the line buffer
// that getline filled, where a column ends at a tab rather than a zero byte; only
// text_to_double, which may hand the text to strtod, needs the zero byte at `end`.
#pragma once

#include <cstdint>

// As strtoll(text, nullptr, 10): saturated to the int64_t range, 0 without digits.
int64_t text_to_int64(const char *text, const char *end);

// As text_to_int64, then saturated to the int32_t range.
int32_t text_to_int32(const char *text, const char *end);

// As strtod(text, nullptr) in the C locale, bit for bit: decimal and hexadecimal forms,
// infinities and not-a-numbers, overflow to infinity, underflow to subnormals or zero. `end`
// must point at a zero byte.
double text_to_double(const char *text, const char *end);

// How a column's text fares under the conversions above, for tools that check place files.
enum class number_fit {
    whole,      // one number, with at most white space around it
    blank,      // nothing but white space: the value is 0
    no_number,  // text that does not begin with a number: the value is 0
    trailing,   // a number followed by other text, which the conversion ignores
    saturated,  // beyond the type's range: the nearest limit (integers); for doubles a number
                // that overflows to infinity or falls beneath the normal range (to zero or a
                // subnormal), while a literal infinity or not-a-number is whole
};

// The fit of `text` for text_to_int64, text_to_int32 and text_to_double; as for text_to_double,
// `end` must point at a zero byte.
number_fit int64_fit(const char *text, const char *end);
number_fit int32_fit(const char *text, const char *end);
number_fit double_fit(const char *text, const char *end);

// The forms that place files use (decimal text, with or without an exponent, within the range
// of a double): sets *value as text_to_double would and returns true. Returns false, leaving
// *value alone, for everything else (hexadecimal text, infinities, not-a-numbers, text without
// a number, results out of range), which then needs text_to_double on terminated text.
bool text_to_double_quick(const char *text, const char *end, double *value);
