// The conversions of the numeric columns. Short plain decimals are divided out exactly; the
// other forms that real files use go to std::from_chars, which reads decimals and exponents and
// rounds correctly; everything it does not read as strtod would goes to strtod, which defines
// the results.
#include "number_text.h"

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace {

// White space as the C locale's isspace has it.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

double general_to_double(const char *text) {
    int saved = errno;
    double value = strtod(text, nullptr);
    errno = saved;
    return value;
}

}  // namespace

int64_t text_to_int64(const char *text, const char *end) {
    const char *p = text;
    while (p < end && is_space(*p)) ++p;
    bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    // from_chars reads digits only, with no sign of its own here, and reports a value beyond
    // its type; without digits the value stays 0.
    uint64_t magnitude = 0;
    auto [stop, error] = std::from_chars(p, end, magnitude);
    const uint64_t limit = negative ? uint64_t{1} << 63 : INT64_MAX;
    if (error == std::errc::result_out_of_range || magnitude > limit)
        return negative ? INT64_MIN : INT64_MAX;
    return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

int32_t text_to_int32(const char *text, const char *end) {
    int64_t value = text_to_int64(text, end);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

namespace {

// 10^0 to 10^22: every one of them is a double exactly.
constexpr double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int max_fraction_digits = 22;
constexpr int max_significant_digits = 19;  // every 19-digit number fits a uint64_t
constexpr uint64_t max_exact_mantissa = uint64_t{1} << 53;

// One more digit of a decimal's mantissa. The count of significant digits starts at the first
// nonzero digit and never looks at the mantissa, which wraps past 19 of them (2^64 wraps to 0).
void add_digit(char digit, uint64_t *mantissa, int *significant) {
    auto value = static_cast<unsigned>(digit - '0');
    *mantissa = *mantissa * 10 + value;
    *significant += *significant > 0 || value != 0;
}

// The value of a plain decimal at `p` (digits with at most one point, at least one digit,
// not followed by an exponent), when its digits without the point form a mantissa of at most
// 2^53 and no more than 22 of them follow the point: the mantissa and 10^fraction digits are
// then both doubles exactly, and one division rounds their quotient correctly, as strtod
// rounds the decimal. False for every other text, which from_chars and strtod decide. Where
// the compiler evaluates doubles in a wider format (x87), the division would round twice, so
// there it is always false.
bool plain_decimal(const char *p, const char *end, double *value) {
#if FLT_EVAL_METHOD != 0
    (void)p;
    (void)end;
    (void)value;
    return false;
#else
    uint64_t mantissa = 0;
    int significant = 0;
    const char *digits = p;
    for (; p < end && is_digit(*p); ++p) add_digit(*p, &mantissa, &significant);
    int fraction = 0;
    if (p < end && *p == '.') {
        const char *point = ++p;
        for (; p < end && is_digit(*p); ++p) add_digit(*p, &mantissa, &significant);
        fraction = static_cast<int>(p - point);
        if (p - digits == 1) return false;  // a lone point
    }
    if (p == digits) return false;
    if (p < end && (*p == 'e' || *p == 'E')) return false;
    if (significant > max_significant_digits || fraction > max_fraction_digits ||
        mantissa > max_exact_mantissa)
        return false;
    *value = static_cast<double>(mantissa) / exact_powers_of_ten[fraction];
    return true;
#endif
}

}  // namespace

// Once white space and the sign are taken off, from_chars reads a decimal as strtod does and
// rounds it as correctly, but it reads no hexadecimal form and gives no result beyond the range
// of a double. Text that does not start with a digit or a point (a second sign, infinities,
// not-a-numbers), hexadecimal text and results out of range are left to strtod. Plain decimals
// short enough to be exact, nearly every number of a place file, take a shorter path first.
bool text_to_double_quick(const char *text, const char *end, double *result) {
    if (text == end) {  // an empty column, common in real files
        *result = 0.0;
        return true;
    }
    const char *p = text;
    while (p < end && is_space(*p)) ++p;
    bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    if (p == end || !(is_digit(*p) || *p == '.')) return false;
    if (*p == '0' && end - p > 1 && (p[1] == 'x' || p[1] == 'X')) return false;
    double value;
    if (!plain_decimal(p, end, &value)) {
        auto [stop, error] = std::from_chars(p, end, value);
        if (error != std::errc()) return false;
    }
    *result = negative ? -value : value;
    return true;
}

double text_to_double(const char *text, const char *end) {
    double value;
    return text_to_double_quick(text, end, &value) ? value : general_to_double(text);
}

namespace {

bool all_space(const char *p, const char *end) {
    for (; p < end; ++p)
        if (!is_space(*p)) return false;
    return true;
}

// The fit of an integer column whose member holds low..high; the digits are scanned as
// text_to_int64 scans them, so a number ends where its conversion ends.
number_fit integer_fit(const char *text, const char *end, int64_t low, int64_t high) {
    const char *p = text;
    while (is_space(*p)) ++p;
    const char *start = p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (!is_digit(*p)) return all_space(start, end) ? number_fit::blank : number_fit::no_number;
    const uint64_t limit =
        negative ? static_cast<uint64_t>(-(low + 1)) + 1 : static_cast<uint64_t>(high);
    uint64_t value = 0;
    bool over = false;
    for (; is_digit(*p); ++p) {
        unsigned digit = static_cast<unsigned>(*p - '0');
        if (over || value > (limit - digit) / 10)
            over = true;
        else
            value = value * 10 + digit;
    }
    if (over) return number_fit::saturated;
    return all_space(p, end) ? number_fit::whole : number_fit::trailing;
}

}  // namespace

number_fit int64_fit(const char *text, const char *end) {
    return integer_fit(text, end, INT64_MIN, INT64_MAX);
}

number_fit int32_fit(const char *text, const char *end) {
    return integer_fit(text, end, INT32_MIN, INT32_MAX);
}

// Plain decimals, the form of nearly every coordinate, are decided from their digits and the
// converted value; every other form is left to strtod, whose end and range error define it.
number_fit double_fit(const char *text, const char *end) {
    const char *p = text;
    while (is_space(*p)) ++p;
    const char *start = p;
    if (*p == '-' || *p == '+') ++p;
    const char *number = p;
    while (*p == '0') ++p;
    const char *integer = p;  // its first significant digit
    while (is_digit(*p)) ++p;
    size_t integer_digits = static_cast<size_t>(p - integer);
    size_t zeros = 0;  // after the point, before its first significant digit
    bool fraction = false;
    if (*p == '.') {
        const char *point = ++p;
        while (*p == '0') ++p;
        zeros = static_cast<size_t>(p - point);
        fraction = is_digit(*p);
        while (is_digit(*p)) ++p;
    }
    bool plain = p > number && !(p - number == 1 && *number == '.') && *p != 'e' && *p != 'E' &&
                 *p != 'x' && *p != 'X';
    // A double holds every decimal of up to 308 integer digits, and every fraction whose first
    // significant digit comes within 307 places of the point, as a normal number; only plain
    // decimals beyond those bounds are converted to see where they land.
    if (plain && integer_digits <= 308 && (integer_digits > 0 || !fraction || zeros < 307))
        return all_space(p, end) ? number_fit::whole : number_fit::trailing;
    if (plain) {
        double value = text_to_double(text, end);
        bool nonzero = integer_digits > 0 || fraction;
        if (nonzero && !std::isnormal(value)) return number_fit::saturated;
        return all_space(p, end) ? number_fit::whole : number_fit::trailing;
    }

    int saved = errno;
    errno = 0;
    char *stop = nullptr;
    double value = strtod(text, &stop);
    bool range_error = errno == ERANGE;
    errno = saved;
    if (stop == text) return all_space(start, end) ? number_fit::blank : number_fit::no_number;
    bool literal = *number == 'i' || *number == 'I' || *number == 'n' || *number == 'N';
    bool beneath = value == 0 ? range_error : std::isfinite(value) && !std::isnormal(value);
    if (!literal && (std::isinf(value) || beneath)) return number_fit::saturated;
    return all_space(stop, end) ? number_fit::whole : number_fit::trailing;
}
