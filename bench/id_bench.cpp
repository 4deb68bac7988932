// Identifier look-ups: each program's strategy called through its trio as the driver calls it,
// beside the plain loop, std::find_if, std::lower_bound and std::unordered_map over the same
// records or pairs. Every lookup runs through a function pointer of the driver's lookup type,
// anchors included, so that the rows differ only in what the lookup does.
#include <algorithm>
#include <unordered_map>

#include "bench_table.h"
#include "id_query.h"
#include "naive_data.h"
#include "strategies.h"

namespace {

// A strategy as the driver holds it.
struct trio {
    mk_index_fn mk;
    free_index_fn release;
    lookup_fn lookup;
};

const trio keyscan_trio = {[](record *rs, int n) -> void * { return mk_naive(rs, n); },
                           [](void *index) { free_naive(static_cast<naive_data *>(index)); },
                           [](void *index, int64_t needle) {
                               return keyscan::lookup_naive(static_cast<naive_data *>(index),
                                                            needle);
                           }};

// The plain loop that keyscan is measured against: the records compared in file order.
const record *plain_loop(void *index, int64_t needle) {
    const naive_data *data = static_cast<const naive_data *>(index);
    for (const record *r = data->rs, *end = data->rs + data->n; r != end; ++r)
        if (r->osm_id == needle) return r;
    return nullptr;
}

// Runs one query per iteration, cycling through the set's queries, through `lookup`.
void run_lookups(benchmark::State &state, const place_set &set, lookup_fn lookup, void *index) {
    lookup_fn volatile call = lookup;  // reached through a pointer, as in the driver
    size_t i = 0, found = 0;
    const std::vector<int64_t> &queries = set.id_queries;
    for (auto _ : state) {
        const record *r = call(index, queries[i]);
        benchmark::DoNotOptimize(r);
        found += r != nullptr;
        if (++i == queries.size()) i = 0;
    }
    state.counters["found"] = static_cast<double>(found) / std::max<int64_t>(state.iterations(), 1);
}

void bench_strategy(benchmark::State &state, int count, layout l, const trio &strategy) {
    const place_set &set = places(count, l);
    record *rs = copy_records(set);
    void *index = strategy.mk(rs, set.n);
    run_lookups(state, set, strategy.lookup, index);
    strategy.release(index);
    free(rs);
}

void bench_plain_loop(benchmark::State &state, int count, layout l) {
    const place_set &set = places(count, l);
    naive_data data = {set.rs, set.n};
    run_lookups(state, set, plain_loop, &data);
}

std::vector<std::pair<layout, int>> id_data() {
    std::vector<std::pair<layout, int>> data = {{layout::sample, 0}};
    for (int count : set_sizes) data.push_back({layout::uniform, count});
    return data;
}

}  // namespace

void register_id_benchmarks() {
    for (auto [l, count] : id_data()) {
        std::string label = data_label(l, count);
        add_row("id_lookup", "plain_loop", label, "",
                [=](benchmark::State &s) { bench_plain_loop(s, count, l); });
        add_row("id_lookup", "keyscan", label, "plain_loop",
                [=](benchmark::State &s) { bench_strategy(s, count, l, keyscan_trio); });
    }
}
