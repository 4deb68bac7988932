// UTF-8 validation with a fast path over runs of ASCII, which make up most of a place file.
#include "utf8.h"

#include <cstdint>
#include <cstring>

size_t invalid_utf8_at(const char *text, size_t length) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    size_t i = 0;
    while (i < length) {
        if (length - i >= 8) {
            uint64_t word;
            memcpy(&word, s + i, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The range the second byte must lie in, and the number of continuation bytes.
        unsigned char low = 0x80, high = 0xBF;
        size_t more;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            if (c == 0xE0) low = 0xA0;   // shorter forms exist
            if (c == 0xED) high = 0x9F;  // surrogate halves
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            if (c == 0xF0) low = 0x90;   // shorter forms exist
            if (c == 0xF4) high = 0x8F;  // beyond U+10FFFF
        } else {
            return i;  // a continuation byte, an overlong lead byte, or no lead byte at all
        }
        if (length - i <= more) return i;
        if (s[i + 1] < low || s[i + 1] > high) return i;
        for (size_t k = 2; k <= more; ++k)
            if (s[i + k] < 0x80 || s[i + k] > 0xBF) return i;
        i += more + 1;
    }
    return length;
}
