// Fuzz target: the drivers' own writing of "%f" and "%ld" figures against printf, which defines
// the bytes: every eight input bytes are taken as a double and as a signed 64-bit integer.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzz_support.h"
#include "result_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    for (size_t at = 0; at + 8 <= size; at += 8) {
        double real;
        int64_t integer;
        memcpy(&real, data + at, 8);
        memcpy(&integer, data + at, 8);

        char ours[fixed_room + 1], theirs[fixed_room + 1];
        char *end = put_fixed(ours, real);
        int length = snprintf(theirs, sizeof(theirs), "%f", real);
        FUZZ_CHECK(end - ours == length && memcmp(ours, theirs, size_t(length)) == 0);

        end = put_integer(ours, integer);
        length = snprintf(theirs, sizeof(theirs), "%lld", static_cast<long long>(integer));
        FUZZ_CHECK(end - ours == length && memcmp(ours, theirs, size_t(length)) == 0);
    }
    return 0;
}
