// Fuzz target: the identifier query line, checked against a digit-by-digit reading of atol's
// rule: leading white space, an optional sign, decimal digits, saturated to the int64_t range.
#include <cstdint>
#include <memory>

#include "fuzz_support.h"
#include "id_query.h"

namespace {

int64_t expected_needle(const char *p) {
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    // Accumulate toward the sign's end of the range, so INT64_MIN needs no special case.
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        int digit = *p - '0';
        if (negative) {
            if (value < (INT64_MIN + digit) / 10) return INT64_MIN;
            value = value * 10 - digit;
        } else {
            if (value > (INT64_MAX - digit) / 10) return INT64_MAX;
            value = value * 10 + digit;
        }
    }
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::unique_ptr<char[]> line = exact_text(data, size);
    FUZZ_CHECK(parse_id_query(line.get()) == expected_needle(line.get()));
    return 0;
}
