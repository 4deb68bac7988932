// The numbers of a place file's numeric columns: conversions with the semantics of atol, atoi
// and atof (leading white space, an optional sign, the longest prefix that forms a number, the
// point as decimal separator) that saturate out of range instead of being undefined.
//
// Each takes a column's text and its end: `end` points at the zero byte that terminates the
// text, and nothing at or beyond it is read. A zero byte before `end` ends the number as it
// ends the text.
#pragma once

#include <cstdint>

// As strtoll(text, nullptr, 10): saturated to the int64_t range, 0 without digits.
int64_t text_to_int64(const char *text, const char *end);

// As text_to_int64, then saturated to the int32_t range.
int32_t text_to_int32(const char *text, const char *end);

// As strtod(text, nullptr) in the C locale, bit for bit: decimal and hexadecimal forms,
// infinities and not-a-numbers, overflow to infinity, underflow to subnormals or zero.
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

// The fit of `text` (up to `end`, as above) for text_to_int64, text_to_int32 and text_to_double.
number_fit int64_fit(const char *text, const char *end);
number_fit int32_fit(const char *text, const char *end);
number_fit double_fit(const char *text, const char *end);
