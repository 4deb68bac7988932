// The split of one line into its tabs, a 64-bit mask of them per block of 64 bytes. A place
// line has 23 tabs in about 200 bytes: a test and a mispredicted branch per tab, or a search
// call per column, cost more than the bytes, so each block's tab offsets are written from its
// mask without a test per tab.
#include "tab_split.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

constexpr size_t block = 64;

// Bit i set where block_text[i] is a tab.
uint64_t tab_mask_portable(const char *block_text) {
    uint64_t mask = 0;
    for (size_t i = 0; i < block; ++i) mask |= uint64_t{block_text[i] == '\t'} << i;
    return mask;
}

#ifdef __SSE2__
uint64_t tab_mask_sse2(const char *block_text) {
    const __m128i tab = _mm_set1_epi8('\t');
    uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block_text + 16 * i));
        auto bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, tab)));
        mask |= uint64_t{bits} << (16 * i);
    }
    return mask;
}
#endif

template <uint64_t (*tab_mask)(const char *)>
int find_tabs_in_blocks(const char *text, size_t length, size_t *tabs, int wanted) {
    int found = 0;
    for (size_t at = 0; at < length;) {
        const size_t base = at;
        uint64_t mask;
        if (length - at >= block) {
            mask = tab_mask(text + at);
            at += block;
        } else if (length >= block) {
            // The line's last 64 bytes, with the bits of those already seen shifted out.
            mask = tab_mask(text + length - block) >> (block - (length - at));
            at = length;
        } else {
            char padded[block] = {};
            memcpy(padded, text, length);
            mask = tab_mask(padded);
            at = length;
        }
        // base + the position of every bit of the mask, lowest first. The first eight are
        // written whatever the count (a block of a place line holds about six tabs), those
        // past the count being junk for the next block to overwrite or for the caller to
        // ignore; the top bit keeps countr_zero off its zero case there.
        size_t *out = tabs + found;
        const int count = std::popcount(mask);
        constexpr uint64_t top = uint64_t{1} << 63;
        for (int k = 0; k < 8; ++k) {
            out[k] = base + static_cast<size_t>(std::countr_zero(mask | top));
            mask &= mask - 1;
        }
        for (int k = 8; k < count; ++k) {
            out[k] = base + static_cast<size_t>(std::countr_zero(mask));
            mask &= mask - 1;
        }
        found += count;
        if (found >= wanted) return wanted;
    }
    return found;
}

}  // namespace

int find_tabs(const char *text, size_t length, size_t *tabs, int wanted) {
#ifdef __SSE2__
    return find_tabs_in_blocks<tab_mask_sse2>(text, length, tabs, wanted);
#else
    return find_tabs_in_blocks<tab_mask_portable>(text, length, tabs, wanted);
#endif
}

int find_tabs_portable(const char *text, size_t length, size_t *tabs, int wanted) {
    return find_tabs_in_blocks<tab_mask_portable>(text, length, tabs, wanted);
}
