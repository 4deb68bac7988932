// A set of 64-bit identifiers for finding repeats in one pass over a place file: one array
// of open-addressed slots, about 11 to 16 bytes per identifier held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class id_set {
   public:
    // Adds `id`; false when it was already in the set. Growing may throw std::bad_alloc.
    bool insert(int64_t id);
    size_t size() const { return count_; }

   private:
    void grow();

    std::vector<uint64_t> slots_;  // identifiers as unsigned values; 0 marks a free slot
    bool has_zero_ = false;        // whether 0, which cannot stand in a slot, is in the set
    size_t count_ = 0;             // identifiers in the set, 0 included
};
