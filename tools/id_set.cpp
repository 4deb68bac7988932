// Linear probing over slots placed by the high bits of a scattered identifier. The array
// grows by half when three quarters full rather than doubling, which keeps it between a half
// and three quarters full: 11 to 16 bytes per identifier.
#include "id_set.h"

#include "random.h"

namespace {

__extension__ typedef unsigned __int128 uint128;

// The slot where the search for `key` starts, among `size` slots: the scattered key scaled
// to the array, which needs no power-of-two size.
size_t home_slot(uint64_t key, size_t size) {
    return static_cast<size_t>((static_cast<uint128>(mix64(key)) * size) >> 64);
}

// Places `key`, known to be absent, into `slots`, which has a free slot.
void place(std::vector<uint64_t> &slots, uint64_t key) {
    size_t i = home_slot(key, slots.size());
    while (slots[i] != 0) i = i + 1 < slots.size() ? i + 1 : 0;
    slots[i] = key;
}

}  // namespace

bool id_set::insert(int64_t id) {
    uint64_t key = static_cast<uint64_t>(id);
    if (key == 0) {
        if (has_zero_) return false;
        has_zero_ = true;
        ++count_;
        return true;
    }
    if (4 * (count_ + 1) > 3 * slots_.size()) grow();
    size_t i = home_slot(key, slots_.size());
    for (;;) {
        if (slots_[i] == key) return false;
        if (slots_[i] == 0) break;
        i = i + 1 < slots_.size() ? i + 1 : 0;
    }
    slots_[i] = key;
    ++count_;
    return true;
}

void id_set::grow() {
    std::vector<uint64_t> larger(slots_.size() < 1024 ? 1024 : slots_.size() + slots_.size() / 2);
    for (uint64_t key : slots_)
        if (key != 0) place(larger, key);
    slots_.swap(larger);
}
