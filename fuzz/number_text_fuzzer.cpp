// Fuzz target: the numeric-column conversions of the reader against the C library's own
// strtoll and strtod, which define their results: the same value, bit for bit, on any text.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz_support.h"
#include "number_text.h"

namespace {

bool same_bits(double a, double b) { return memcmp(&a, &b, sizeof(double)) == 0; }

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
    return 0;
}
