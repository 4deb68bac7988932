// The conversions of the numeric columns. Loading a place file spends most of its computing
// time here, so the forms that real files use take short paths, and everything else goes to
// the general conversions, which define the results.
#include "number_text.h"

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// White space as the C locale's isspace has it.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Eight bytes as a little-endian word, wherever they lie.
uint64_t load8(const char *p) {
    uint64_t word;
    memcpy(&word, p, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// True when all eight bytes of `word` are ASCII digits.
bool eight_digits(uint64_t word) {
    return ((word & 0xF0F0F0F0F0F0F0F0) |
            (((word + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4)) == 0x3333333333333333;
}

// The value of eight ASCII digits, the first one the most significant.
uint32_t eight_digit_value(uint64_t word) {
    word -= 0x3030303030303030;
    word = (word * 10) + (word >> 8);  // pairs
    word = (((word & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
            (((word >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
           32;
    return static_cast<uint32_t>(word);
}

// Reads digits from `p` (not beyond `end`) into `mantissa`; returns where they stop and adds
// their number to `count`. Digits beyond the 19th are counted but not accumulated.
const char *read_digits(const char *p, const char *end, uint64_t &mantissa, int &count) {
    while (count <= 11 && end - p >= 8) {
        uint64_t word = load8(p);
        if (!eight_digits(word)) break;
        mantissa = mantissa * 100000000 + eight_digit_value(word);
        p += 8;
        count += 8;
    }
    for (; p < end && is_digit(*p); ++p, ++count)
        if (count < 19) mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    return p;
}

double general_to_double(const char *text) {
    int saved = errno;
    double value = strtod(text, nullptr);
    errno = saved;
    return value;
}

constexpr double powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// mantissa / 10^decimals for a mantissa of up to 19 digits (beyond 2^53) and at most 19
// decimals, through the x87 extended format, whose 64-bit significand holds both operands
// exactly. Rounding the extended quotient to a double rounds twice, which can differ from one
// correct rounding only when the quotient lies within one extended unit of a point halfway
// between two doubles; those cases report failure.
bool extended_quotient(uint64_t mantissa, int decimals, double &value) {
    if constexpr (std::numeric_limits<long double>::digits != 64) {
        return false;
    } else {
        long double quotient =
            static_cast<long double>(mantissa) / static_cast<long double>(powers_of_ten[decimals]);
        uint64_t significand;
        memcpy(&significand, &quotient, sizeof(significand));  // the x87 significand's 64 bits
        uint64_t below_double = significand & 0x7FF;           // the 11 bits a double drops
        if (below_double >= 0x3FF && below_double <= 0x401) return false;
        value = static_cast<double>(quotient);
        return true;
    }
}

}  // namespace

int64_t text_to_int64(const char *text, const char *end) {
    const char *p = text;
    while (p < end && is_space(*p)) ++p;
    bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    const uint64_t limit = negative ? uint64_t{1} << 63 : INT64_MAX;
    uint64_t value = 0;
    if (end - p >= 8) {  // the common identifier of eight digits or more
        uint64_t word = load8(p);
        if (eight_digits(word)) {
            value = eight_digit_value(word);
            p += 8;
        }
    }
    for (; p < end && is_digit(*p); ++p) {
        unsigned digit = static_cast<unsigned>(*p - '0');
        if (value > (limit - digit) / 10) return negative ? INT64_MIN : INT64_MAX;
        value = value * 10 + digit;
    }
    return negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
}

int32_t text_to_int32(const char *text, const char *end) {
    int64_t value = text_to_int64(text, end);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Decimal numbers without an exponent take one division: a mantissa below 2^53 divided by an
// exactly representable power of ten is rounded once, correctly, as strtod rounds. Up to 19
// digits the extended format mostly does the same. Exponents and longer mantissas go to
// from_chars, which also rounds correctly. Hexadecimal numbers, infinities, not-a-numbers,
// results that overflow, underflow or come out subnormal, and any text from_chars refuses are
// left to strtod.
bool text_to_double_quick(const char *text, const char *end, double *result) {
    if (text == end) {  // an empty column, common in real files
        *result = 0.0;
        return true;
    }
    const char *p = text;
    while (p < end && is_space(*p)) ++p;
    bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    const char *number = p;

    uint64_t mantissa = 0;
    int digits = 0, decimals = 0;
    p = read_digits(p, end, mantissa, digits);
    if (p < end && *p == '.') {
        int before = digits;
        p = read_digits(p + 1, end, mantissa, digits);
        decimals = digits - before;
    }
    char next = p < end ? *p : '\0';
    bool exponent_or_hex = next == 'e' || next == 'E' || next == 'x' || next == 'X';
    if (digits > 0 && digits <= 19 && !exponent_or_hex) {
        double value;
        if (mantissa <= (uint64_t{1} << 53) && decimals <= 22) {
            value = static_cast<double>(mantissa) / powers_of_ten[decimals];
            *result = negative ? -value : value;
            return true;
        }
        if (decimals <= 19 && mantissa != 0 && extended_quotient(mantissa, decimals, value)) {
            *result = negative ? -value : value;
            return true;
        }
    }

    if (digits > 0 &&
        !(number[0] == '0' && end - number > 1 && (number[1] == 'x' || number[1] == 'X'))) {
        double value;
        auto [stop, error] = std::from_chars(number, end, value);
        if (error == std::errc() && std::isnormal(value)) {
            *result = negative ? -value : value;
            return true;
        }
    }
    return false;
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
