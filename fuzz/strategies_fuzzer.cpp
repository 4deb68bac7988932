// Fuzz target: a whole run of every strategy over a fuzzed place file. The fuzz bytes are the
// place lines after the header; each identifier strategy is built over the records and asked
// for every identifier in the file and some that are not, and must find a record exactly when
// one holds the identifier.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "record.h"
#include "strategies.h"

namespace {

struct id_strategy {
    void *(*mk)(record *rs, int n);
    void (*release)(void *index);
    const record *(*lookup)(void *index, int64_t needle);
};

const id_strategy id_strategies[] = {
    {[](record *rs, int n) -> void * { return mk_naive(rs, n); },
     [](void *index) { free_naive(static_cast<naive_data *>(index)); },
     [](void *index, int64_t needle) {
         return keyscan::lookup_naive(static_cast<naive_data *>(index), needle);
     }},
};

void check_id_strategies(record *rs, int n) {
    std::set<int64_t> present;
    for (int i = 0; i < n; ++i) present.insert(rs[i].osm_id);
    std::vector<int64_t> needles = {0, -1, 1, INT64_MIN, INT64_MAX};
    for (int64_t id : present) {
        needles.push_back(id);
        if (id < INT64_MAX) needles.push_back(id + 1);
        if (id > INT64_MIN) needles.push_back(id - 1);
    }
    for (const id_strategy &s : id_strategies) {
        void *index = s.mk(rs, n);
        for (int64_t needle : needles) {
            const record *r = s.lookup(index, needle);
            FUZZ_CHECK((r != nullptr) == (present.count(needle) > 0));
            if (r) {
                FUZZ_CHECK(r >= rs && r < rs + n);
                FUZZ_CHECK(r->osm_id == needle);
            }
        }
        s.release(index);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string content = place_file_header + fuzz_text(data, size);
    int n = 0;
    record *rs = read_records(memory_file(content.data(), content.size()), &n);
    FUZZ_CHECK(rs != nullptr);
    check_id_strategies(rs, n);
    free_records(rs, n);
    return 0;
}
