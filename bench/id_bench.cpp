// Identifier look-ups: each program's strategy called through its trio as the driver calls it,
// beside the plain loop, std::find_if and std::lower_bound over the same records or pairs,
// keyhash's std::unordered_map and keyswiss's absl::flat_hash_map (their strategies, the code
// that the comparison runs). Every lookup runs through a function pointer of the driver's lookup
// type, anchors included, so that the rows differ only in what the lookup does.
//
// The programs time each lookup between two clock reads, so the figure they print is one
// lookup's latency: the clock's reads wait for the lookup's loads, and nothing of one lookup
// overlaps the next. A tight loop lets the processor start the next lookup's memory reads while
// the last ones are still on their way, and measures throughput instead; the two can rank the
// strategies differently. The id_lookup rows are that tight loop; the id_lookup_timed rows time
// the fastest strategies as the programs do, each lookup between two reads of the programs'
// clock, the clock's own cost (the `clock` row, a lookup that does nothing) included.
#include <algorithm>
#include <cstdlib>

#include "bench_table.h"
#include "id_query.h"
#include "indexed_data.h"
#include "keyhalving.h"
#include "keylist.h"
#include "keyscan.h"
#include "library_strategies.h"
#include "listed_strategies.h"
#include "naive_data.h"
#include "timing.h"

namespace {

using id_query::lookup_fn;

// std::find_if over keylist's own pairs, which stand in file order.
const record *find_if_pairs(void *index, int64_t needle) {
    const indexed_data *data = static_cast<const indexed_data *>(index);
    const index_record *begin = data->irs, *end = data->irs + data->n;
    const index_record *found =
        std::find_if(begin, end, [needle](const index_record &p) { return p.osm_id == needle; });
    return found == end ? nullptr : found->record;
}

// std::lower_bound over keyhalving's own sorted pairs.
const record *lower_bound_pairs(void *index, int64_t needle) {
    const indexed_data *data = static_cast<const indexed_data *>(index);
    const index_record *begin = data->irs, *end = data->irs + data->n;
    const index_record *found = std::lower_bound(
        begin, end, needle, [](const index_record &p, int64_t id) { return p.osm_id < id; });
    return found != end && found->osm_id == needle ? found->record : nullptr;
}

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
    state.counters["found"] =
        static_cast<double>(found) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}

// As run_lookups, each lookup between two reads of the programs' clock as the driver reads it.
// The counter is the mean of the figures that the programs would print, in whole microseconds.
void run_timed_lookups(benchmark::State &state, const place_set &set, lookup_fn lookup,
                       void *index) {
    lookup_fn volatile call = lookup;
    size_t i = 0;
    uint64_t clocked = 0;
    const std::vector<int64_t> &queries = set.id_queries;
    for (auto _ : state) {
        const uint64_t start = microseconds();
        const record *r = call(index, queries[i]);
        clocked += microseconds() - start;
        benchmark::DoNotOptimize(r);
        if (++i == queries.size()) i = 0;
    }
    state.counters["printed_us"] = static_cast<double>(clocked) /
                                   static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}

using lookup_runner = void (*)(benchmark::State &, const place_set &, lookup_fn, void *);

// Builds the strategy's index over a copy of the place set's records, times its lookups with
// `run` (in a tight loop, or each between two clock reads) and releases it all.
void bench_index(benchmark::State &state, int count, layout l, const id_query::trio &strategy,
                 lookup_runner run) {
    const place_set &set = places(count, l);
    record *rs = copy_records(set);
    void *index = strategy.mk(rs, set.n);
    run(state, set, strategy.lookup, index);
    strategy.release(index);
    free(rs);
}

void bench_strategy(benchmark::State &state, int count, layout l, const id_query::trio &strategy) {
    bench_index(state, count, l, strategy, run_lookups);
}

void bench_timed(benchmark::State &state, int count, layout l, const id_query::trio &strategy) {
    bench_index(state, count, l, strategy, run_timed_lookups);
}

// A lookup that reads nothing: the clock's own share of a timed lookup.
const record *no_lookup(void *, int64_t) { return nullptr; }

void bench_clock(benchmark::State &state, int count, layout l) {
    run_timed_lookups(state, places(count, l), no_lookup, nullptr);
}

// An anchor over the index that a strategy built: the same pairs, searched another way.
void bench_anchor_over(benchmark::State &state, int count, layout l, const id_query::trio &strategy,
                       lookup_fn anchor) {
    const place_set &set = places(count, l);
    record *rs = copy_records(set);
    void *index = strategy.mk(rs, set.n);
    run_lookups(state, set, anchor, index);
    strategy.release(index);
    free(rs);
}

// keyhalving's build with qsort, its sort's plain form (docs/design.md), for the choice of sort.
void bench_qsort_build(benchmark::State &state, int count, layout l) {
    const place_set &set = places(count, l);
    for (auto _ : state) {
        indexed_data *data = pair_records(set.rs, set.n);
        qsort(data->irs, data->n, sizeof(index_record), keyhalving::comp_func);
        benchmark::DoNotOptimize(data);
        state.PauseTiming();
        free_indexed(data);
        state.ResumeTiming();
    }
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
                [=](benchmark::State &s) { bench_strategy(s, count, l, keyscan::trio); });
        add_row("id_lookup", "find_if", label, "", [=](benchmark::State &s) {
            bench_anchor_over(s, count, l, keylist::trio, find_if_pairs);
        });
        add_row("id_lookup", "keylist", label, "find_if",
                [=](benchmark::State &s) { bench_strategy(s, count, l, keylist::trio); });
        add_row("id_lookup", "lower_bound", label, "", [=](benchmark::State &s) {
            bench_anchor_over(s, count, l, keyhalving::trio, lower_bound_pairs);
        });
        add_row("id_lookup", "keyhalving", label, "lower_bound",
                [=](benchmark::State &s) { bench_strategy(s, count, l, keyhalving::trio); });
        add_row("id_lookup", "keyhash", label, "lower_bound",
                [=](benchmark::State &s) { bench_strategy(s, count, l, keyhash::trio); });
        add_row("id_build", "keyhash", label, "", [=](benchmark::State &s) {
            bench_build(s, count, l, keyhash::trio);
        })->Unit(benchmark::kMillisecond);
#ifdef HAVE_KEYSWISS
        add_row("id_lookup", "keyswiss", label, "keyhash",
                [=](benchmark::State &s) { bench_strategy(s, count, l, keyswiss::trio); });
        add_row("id_build", "keyswiss", label, "keyhash", [=](benchmark::State &s) {
            bench_build(s, count, l, keyswiss::trio);
        })->Unit(benchmark::kMillisecond);
        const std::string best_map = "keyswiss";
#else
        const std::string best_map = "keyhash";
#endif
        // The added strategies against the fastest hash map built.
        add_row("id_lookup", "keyeytzinger", label, best_map,
                [=](benchmark::State &s) { bench_strategy(s, count, l, keyeytzinger::trio); });
        add_row("id_lookup", "keyprobe", label, best_map,
                [=](benchmark::State &s) { bench_strategy(s, count, l, keyprobe::trio); });
        add_row("id_build", "keyprobe", label, best_map, [=](benchmark::State &s) {
            bench_build(s, count, l, keyprobe::trio);
        })->Unit(benchmark::kMillisecond);

        // The same lookups as the programs time them.
        add_row("id_lookup_timed", "clock", label, best_map,
                [=](benchmark::State &s) { bench_clock(s, count, l); });
        add_row("id_lookup_timed", "keyhash", label, best_map == "keyhash" ? "" : best_map,
                [=](benchmark::State &s) { bench_timed(s, count, l, keyhash::trio); });
#ifdef HAVE_KEYSWISS
        add_row("id_lookup_timed", "keyswiss", label, "",
                [=](benchmark::State &s) { bench_timed(s, count, l, keyswiss::trio); });
#endif
        add_row("id_lookup_timed", "keyhalving", label, best_map,
                [=](benchmark::State &s) { bench_timed(s, count, l, keyhalving::trio); });
        add_row("id_lookup_timed", "keyeytzinger", label, best_map,
                [=](benchmark::State &s) { bench_timed(s, count, l, keyeytzinger::trio); });
        add_row("id_lookup_timed", "keyprobe", label, best_map,
                [=](benchmark::State &s) { bench_timed(s, count, l, keyprobe::trio); });
        add_row("id_build", "keyhalving", label, "keyhash", [=](benchmark::State &s) {
            bench_build(s, count, l, keyhalving::trio);
        })->Unit(benchmark::kMillisecond);
        add_row("id_build", "qsort_pairs", label, "keyhash", [=](benchmark::State &s) {
            bench_qsort_build(s, count, l);
        })->Unit(benchmark::kMillisecond);
    }
}
