// Fuzz target: the numeric-column conversions of the reader against the C library's own
// strtoll and strtod, which define their results: the same value, bit for bit, on any text,
// and for the decimals that from_chars reads the same value as from_chars gives; and the fit
// of the text against where those conversions stop and whether they overflow.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz_support.h"
#include "number_text.h"

namespace {

bool same_bits(double a, double b) { return memcmp(&a, &b, sizeof(double)) == 0; }

bool all_space(const char *p, const char *end) {
    for (; p < end; ++p)
        if (*p != ' ' && (*p < '\t' || *p > '\r')) return false;
    return true;
}

// The fit of a conversion that stopped at `stop`, unless it went beyond its range.
number_fit fit_from(const char *text, const char *stop, const char *end, bool beyond) {
    if (stop == text) return all_space(text, end) ? number_fit::blank : number_fit::no_number;
    if (beyond) return number_fit::saturated;
    return all_space(stop, end) ? number_fit::whole : number_fit::trailing;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A column as the reader hands it over: terminated at `end`, perhaps with a zero byte
    // inside that ends the number first.
    std::unique_ptr<char[]> column = exact_text(data, size);
    const char *text = column.get(), *end = text + size;
    int saved = errno;
    long long wide = strtoll(text, nullptr, 10);
    double real = strtod(text, nullptr);
    errno = saved;
    int32_t narrow = wide > INT32_MAX ? INT32_MAX : wide < INT32_MIN ? INT32_MIN : int32_t(wide);

    FUZZ_CHECK(text_to_int64(text, end) == wide);
    FUZZ_CHECK(text_to_int32(text, end) == narrow);
    FUZZ_CHECK(same_bits(text_to_double(text, end), real));

    char *stop = nullptr;
    errno = 0;
    strtoll(text, &stop, 10);
    bool wide_range = errno == ERANGE;
    FUZZ_CHECK(int64_fit(text, end) == fit_from(text, stop, end, wide_range));
    FUZZ_CHECK(int32_fit(text, end) == fit_from(text, stop, end, wide_range || wide != narrow));
    errno = 0;
    strtod(text, &stop);
    bool real_range = errno == ERANGE;
    errno = saved;
    const char *first = text;  // past white space and sign: a literal infinity or not-a-number
    while (*first == ' ' || (*first >= '\t' && *first <= '\r')) ++first;
    if (*first == '-' || *first == '+') ++first;
    bool literal = *first == 'i' || *first == 'I' || *first == 'n' || *first == 'N';
    bool beneath = real == 0 ? real_range : std::isfinite(real) && !std::isnormal(real);
    FUZZ_CHECK(double_fit(text, end) ==
               fit_from(text, stop, end, !literal && (std::isinf(real) || beneath)));

    // The same text inside a line, as the reader converts it: followed by a tab and digits
    // that belong to the next column.
    std::unique_ptr<char[]> in_line(new char[size + 4]);
    if (size) memcpy(in_line.get(), data, size);
    memcpy(in_line.get() + size, "\t987", 4);
    const char *line_end = in_line.get() + size;
    FUZZ_CHECK(text_to_int64(in_line.get(), line_end) == wide);
    double quick;
    if (!text_to_double_quick(in_line.get(), line_end, &quick)) return 0;
    FUZZ_CHECK(same_bits(quick, real));

    // from_chars, which the quick conversion falls back on, reads a decimal without white space
    // or sign in front of it; where it reads one, the quick conversion must agree with it too.
    double parsed;
    auto [stop_at, error] = std::from_chars(text, end, parsed);
    if (error == std::errc() && (*text == '.' || (*text >= '0' && *text <= '9')))
        FUZZ_CHECK(same_bits(quick, parsed));
    return 0;
}
