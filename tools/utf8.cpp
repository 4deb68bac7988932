// UTF-8 validation: a whole line is first run through a small automaton whose step is one
// table look-up and one shift, with no branch on the bytes; only a line that fails is walked
// again, character by character, to find where.
#include "utf8.h"

#include <cstdint>
#include <cstring>

namespace {

// The automaton's states, each at its own six-bit offset in a table entry: entry b holds, at
// a state's offset, the offset of the state that byte b leads to. `accept` is between
// characters; `error` is final; the others count the continuation bytes still due, some with
// a narrower range for the next one (after E0, ED, F0 and F4).
enum state : unsigned {
    accept,
    error,
    one_more,
    two_more,
    three_more,
    after_e0,
    after_ed,
    after_f0,
    after_f4,
    state_count
};

constexpr unsigned next_state(unsigned s, unsigned b) {
    bool continuation = b >= 0x80 && b <= 0xBF;
    switch (s) {
        case accept:
            if (b < 0x80) return accept;
            if (b >= 0xC2 && b <= 0xDF) return one_more;
            if (b == 0xE0) return after_e0;
            if (b == 0xED) return after_ed;
            if (b >= 0xE1 && b <= 0xEF) return two_more;
            if (b == 0xF0) return after_f0;
            if (b == 0xF4) return after_f4;
            if (b >= 0xF1 && b <= 0xF3) return three_more;
            return error;
        case one_more:
            return continuation ? accept : error;
        case two_more:
            return continuation ? one_more : error;
        case three_more:
            return continuation ? two_more : error;
        case after_e0:
            return b >= 0xA0 && b <= 0xBF ? one_more : error;
        case after_ed:
            return b >= 0x80 && b <= 0x9F ? one_more : error;
        case after_f0:
            return b >= 0x90 && b <= 0xBF ? two_more : error;
        case after_f4:
            return b >= 0x80 && b <= 0x8F ? two_more : error;
        default:
            return error;
    }
}

struct transitions {
    uint64_t entry[256];
};

constexpr transitions make_transitions() {
    transitions t{};
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned s = 0; s < state_count; ++s)
            t.entry[b] |= uint64_t{6 * next_state(s, b)} << (6 * s);
    return t;
}

constexpr transitions table = make_transitions();

// Whether the `length` bytes at `s` are well-formed UTF-8.
bool well_formed(const unsigned char *s, size_t length) {
    uint64_t at = 6 * accept;
    size_t i = 0;
    while (i < length) {
        if (at == 6 * accept && length - i >= 8) {
            uint64_t word;
            memcpy(&word, s + i, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        size_t stop = length - i >= 8 ? i + 8 : length;
        for (; i < stop; ++i) at = (table.entry[s[i]] >> at) & 63;
    }
    return at == 6 * accept;
}

}  // namespace

size_t invalid_utf8_at(const char *text, size_t length) {
    if (well_formed(reinterpret_cast<const unsigned char *>(text), length)) return length;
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
