// Nearest-place look-ups and the k-d tree build: nearscan, nearsplit and the added nearbucket and
// neargrid called through their trios as the driver calls them, beside the library programs'
// strategies, nearflann's k-d tree (nanoflann, leaf size 10) and nearrtree's bulk-loaded R-tree
// (Boost.Geometry), on the same records and queries: the code that the comparison's library rows
// run. For nearsplit the rows also report the nodes its descent examines per query, beside the
// plain descent and the near-side-first search of the same tree (nearsplit_oracles.h), which no
// program uses; for nearbucket, the nodes, leaves and places it visits.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_table.h"
#include "coord_query.h"
#include "library_strategies.h"
#include "listed_strategies.h"
#include "naive_data.h"
#include "nearscan.h"
#include "nearsplit.h"
#include "nearsplit_oracles.h"

// nearbucket's hook, defined beside the strategy, which has no header of its own.
namespace nearbucket {
extern void (*visit_hook)(uint32_t places);
}

namespace {

using coord_query::lookup_fn;

// The plain descent and the near-side-first search of nearsplit_oracles.h, as lookups.
const record *plain_lookup(void *index, double lon, double lat) {
    return nearsplit::plain_descent(static_cast<const nearsplit::node *>(index), lon, lat).closest;
}

const record *near_side_first_lookup(void *index, double lon, double lat) {
    return nearsplit::near_side_first_search(static_cast<const nearsplit::node *>(index), lon, lat)
        .closest;
}

// The nodes that nearsplit's descent (the plain descent examines the same ones) or the
// near-side-first search examines per query, on average.
double mean_examined(const place_set &set, const nearsplit::node *root, bool near_side_first) {
    long total = 0;
    auto count = [&total](const nearsplit::node *) { ++total; };
    for (auto [lon, lat] : set.coord_queries) {
        if (near_side_first)
            nearsplit::near_side_first_search(root, lon, lat, count);
        else
            nearsplit::plain_descent(root, lon, lat, count);
    }
    return static_cast<double>(total) / static_cast<double>(set.coord_queries.size());
}

// Runs one query per iteration, cycling through the set's queries, through `lookup`.
void run_lookups(benchmark::State &state, const place_set &set, lookup_fn lookup, void *index) {
    lookup_fn volatile call = lookup;  // reached through a pointer, as in the driver
    size_t i = 0;
    const auto &queries = set.coord_queries;
    for (auto _ : state) {
        const record *r = call(index, queries[i].first, queries[i].second);
        benchmark::DoNotOptimize(r);
        if (++i == queries.size()) i = 0;
    }
}

// The lookups of a strategy whose build leaves the records as they are.
void bench_lookups(benchmark::State &state, int count, layout l,
                   const coord_query::trio &strategy) {
    const place_set &set = places(count, l);
    void *index = strategy.mk(set.rs, set.n);
    run_lookups(state, set, strategy.lookup, index);
    strategy.release(index);
}

// Searches of nearsplit's tree: its own lookup, the plain descent, or the near-side-first
// search.
enum class descent { nearsplit, plain, near_side_first };

void bench_nearsplit(benchmark::State &state, int count, layout l, descent d) {
    const place_set &set = places(count, l);
    record *rs = copy_records(set);
    void *index = nearsplit::trio.mk(rs, set.n);
    lookup_fn lookups[] = {nearsplit::trio.lookup, plain_lookup, near_side_first_lookup};
    run_lookups(state, set, lookups[static_cast<int>(d)], index);
    double examined =
        mean_examined(set, static_cast<nearsplit::node *>(index), d == descent::near_side_first);
    state.counters["nodes/query"] = examined;  // the table adds the time per examined node
    nearsplit::trio.release(index);
    free(rs);
}

// nearbucket's lookups, with the nodes it visits, the leaves among them and the places it
// measures per query, on average.
long bucket_nodes = 0, bucket_leaves = 0, bucket_places = 0;

void bench_nearbucket(benchmark::State &state, int count, layout l) {
    const place_set &set = places(count, l);
    void *index = nearbucket::trio.mk(set.rs, set.n);
    run_lookups(state, set, nearbucket::trio.lookup, index);
    bucket_nodes = bucket_leaves = bucket_places = 0;
    nearbucket::visit_hook = [](uint32_t measured) {
        ++bucket_nodes;
        bucket_leaves += measured > 0;
        bucket_places += measured;
    };
    for (auto [lon, lat] : set.coord_queries) nearbucket::trio.lookup(index, lon, lat);
    nearbucket::visit_hook = nullptr;
    const double queries = static_cast<double>(set.coord_queries.size());
    state.counters["nodes/query"] = static_cast<double>(bucket_nodes) / queries;
    state.counters["leaves/query"] = static_cast<double>(bucket_leaves) / queries;
    state.counters["places/query"] = static_cast<double>(bucket_places) / queries;
    nearbucket::trio.release(index);
}

// The plain build with the standard library's sort in place of qsort, as a full sort of whole
// records: beside the plain build itself, the measurements behind the choice of nearsplit's sort.
void std_sort_records(record *points, int n, int axis) {
    auto comp = axis == 0 ? nearsplit::lon_comp_func : nearsplit::lat_comp_func;
    std::sort(points, points + n,
              [comp](const record &a, const record &b) { return comp(&a, &b) < 0; });
}

using build_fn = void *(*)(record *rs, int n);

void bench_nearsplit_build(benchmark::State &state, int count, layout l, build_fn build) {
    const place_set &set = places(count, l);
    record *rs = copy_records(set);
    for (auto _ : state) {
        state.PauseTiming();
        memcpy(rs, set.rs, sizeof(record) * set.n);  // the file's order again
        state.ResumeTiming();
        void *index = build(rs, set.n);
        benchmark::DoNotOptimize(index);
        state.PauseTiming();
        nearsplit::trio.release(index);
        state.ResumeTiming();
    }
    free(rs);
}

}  // namespace

void register_coord_benchmarks() {
    std::vector<std::pair<layout, int>> data = {{layout::sample, 0}};
    for (layout l : {layout::uniform, layout::clustered})
        for (int count : set_sizes) data.push_back({l, count});
    // The sample joined to itself: 3,356 positions, each about 300 times.
    data.push_back({layout::repeated, 1000000});

#ifdef HAVE_NEARFLANN
    const std::string anchor = "nearflann";
#else
    const std::string anchor = "";
    fprintf(stderr, "nanoflann not built in: nearest-place rows have no anchor\n");
#endif
#ifndef HAVE_NEARRTREE
    fprintf(stderr, "Boost.Geometry not built in: no R-tree rows\n");
#endif

    for (auto [l, count] : data) {
        std::string label = data_label(l, count);
#ifdef HAVE_NEARFLANN
        add_row("near_lookup", anchor, label, "",
                [=](benchmark::State &s) { bench_lookups(s, count, l, nearflann::trio); });
        add_row("kd_build", anchor, label, "", [=](benchmark::State &s) {
            bench_build(s, count, l, nearflann::trio);
        })->Unit(benchmark::kMillisecond);
#endif
#ifdef HAVE_NEARRTREE
        add_row("near_lookup", "nearrtree", label, anchor,
                [=](benchmark::State &s) { bench_lookups(s, count, l, nearrtree::trio); });
        add_row("kd_build", "nearrtree", label, anchor, [=](benchmark::State &s) {
            bench_build(s, count, l, nearrtree::trio);
        })->Unit(benchmark::kMillisecond);
#endif
        add_row("near_lookup", "nearbucket", label, anchor,
                [=](benchmark::State &s) { bench_nearbucket(s, count, l); });
        add_row("kd_build", "nearbucket", label, anchor, [=](benchmark::State &s) {
            bench_build(s, count, l, nearbucket::trio);
        })->Unit(benchmark::kMillisecond);
        add_row("near_lookup", "neargrid", label, anchor,
                [=](benchmark::State &s) { bench_lookups(s, count, l, neargrid::trio); });
        add_row("near_lookup", "nearsplit", label, anchor,
                [=](benchmark::State &s) { bench_nearsplit(s, count, l, descent::nearsplit); });
        add_row("near_lookup", "plain_descent", label, anchor,
                [=](benchmark::State &s) { bench_nearsplit(s, count, l, descent::plain); });
        add_row("near_lookup", "near_side_first", label, anchor, [=](benchmark::State &s) {
            bench_nearsplit(s, count, l, descent::near_side_first);
        });
        add_row("kd_build", "nearsplit", label, anchor, [=](benchmark::State &s) {
            bench_nearsplit_build(s, count, l, nearsplit::trio.mk);
        })->Unit(benchmark::kMillisecond);
        add_row("kd_build", "records_std_sort", label, anchor, [=](benchmark::State &s) {
            bench_nearsplit_build(s, count, l, [](record *rs, int n) -> void * {
                return n ? nearsplit::plain_build<std_sort_records>(rs, 0, n) : nullptr;
            });
        })->Unit(benchmark::kMillisecond);
        add_row("kd_build", "records_qsort", label, anchor, [=](benchmark::State &s) {
            bench_nearsplit_build(s, count, l, [](record *rs, int n) -> void * {
                return n ? nearsplit::plain_build(rs, 0, n) : nullptr;
            });
        })->Unit(benchmark::kMillisecond);
        add_row("near_lookup", "nearscan", label, anchor,
                [=](benchmark::State &s) { bench_lookups(s, count, l, nearscan::trio); });
    }
}
