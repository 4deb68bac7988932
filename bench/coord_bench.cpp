// Nearest-place look-ups and the k-d tree build: nearscan and nearsplit called through their
// trios as the driver calls them, beside the library programs' strategies, nearflann's k-d tree
// (nanoflann, leaf size 10) and nearrtree's bulk-loaded R-tree (Boost.Geometry), on the same
// records and queries: the code that the comparison's library rows run. For nearsplit the rows
// also report the nodes its descent examines per query, and, as a reference that no program
// uses, the same tree searched near side first.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "anchors.h"
#include "bench_table.h"
#include "coord_query.h"
#include "euclidean_distance.h"
#include "naive_data.h"
#include "nearscan.h"
#include "nearsplit.h"
#include "nearsplit_reference.h"

namespace {

using coord_query::lookup_fn;

// The reference: the same tree searched on the query's side of each split line first, then on
// the far side only when the best distance still reaches across the line.
struct near_first_search {
    const double *query;
    const record *best_record;
    double best;
    long examined = 0;

    void descend(const nearsplit::node *tree) {
        if (!tree) return;
        ++examined;
        double dist = calc_euclidean(query, tree->point);
        if (best > dist) {
            best = dist;
            best_record = tree->record;
        }
        double diff = tree->point[tree->axis] - query[tree->axis];
        const nearsplit::node *near = diff >= 0 ? tree->left : tree->right;
        const nearsplit::node *far = diff >= 0 ? tree->right : tree->left;
        descend(near);
        if (std::fabs(diff) < best) descend(far);
    }
};

// The plain descent of docs/design.md, recursive: what nearsplit's descent is held to in time per
// examined node.
const record *plain_lookup(void *index, double lon, double lat) {
    return nearsplit::search_as_described(static_cast<const nearsplit::node *>(index), lon, lat,
                                          [](const nearsplit::node *) {})
        .closest;
}

const record *near_first_lookup(void *index, double lon, double lat) {
    const nearsplit::node *root = static_cast<const nearsplit::node *>(index);
    if (!root) return nullptr;
    const double query[2] = {lon, lat};
    near_first_search search{query, root->record, calc_euclidean(query, root->point)};
    search.descend(root);
    return search.best_record;
}

double mean_examined(const place_set &set, const nearsplit::node *root, bool near_first) {
    long total = 0;
    for (auto [lon, lat] : set.coord_queries) {
        const double query[2] = {lon, lat};
        double start = calc_euclidean(query, root->point);
        if (near_first) {
            near_first_search search{query, root->record, start};
            search.descend(root);
            total += search.examined;
        } else {
            nearsplit::search_as_described(root, lon, lat,
                                           [&total](const nearsplit::node *) { ++total; });
        }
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

// The build of a strategy that leaves the records as they are.
[[maybe_unused]] void bench_build(benchmark::State &state, int count, layout l,
                                  const coord_query::trio &strategy) {
    const place_set &set = places(count, l);
    for (auto _ : state) {
        void *index = strategy.mk(set.rs, set.n);
        benchmark::DoNotOptimize(index);
        state.PauseTiming();
        strategy.release(index);
        state.ResumeTiming();
    }
}

// Searches of nearsplit's tree: its own lookup, the plain descent, or the near-side-first
// reference.
enum class descent { nearsplit, plain, near_side_first };

void bench_nearsplit(benchmark::State &state, int count, layout l, descent d) {
    const place_set &set = places(count, l);
    record *rs = copy_records(set);
    void *index = nearsplit::trio.mk(rs, set.n);
    lookup_fn lookups[] = {nearsplit::trio.lookup, plain_lookup, near_first_lookup};
    run_lookups(state, set, lookups[static_cast<int>(d)], index);
    double examined =
        mean_examined(set, static_cast<nearsplit::node *>(index), d == descent::near_side_first);
    state.counters["nodes/query"] = examined;  // the table adds the time per examined node
    nearsplit::trio.release(index);
    free(rs);
}

// The build as docs/design.md gives it, sorting the whole records of every sub-range with qsort or
// std::sort: the measurements behind the choice of nearsplit's sort.
template <bool with_qsort>
nearsplit::node *records_sorted(record *points, int depth, int n) {
    const int axis = depth % 2;
    auto comp = axis == 0 ? nearsplit::lon_comp_func : nearsplit::lat_comp_func;
    if (with_qsort)
        qsort(points, n, sizeof(record), comp);
    else
        std::sort(points, points + n,
                  [comp](const record &a, const record &b) { return comp(&a, &b) < 0; });
    record *median = points + n / 2;
    auto *tree = static_cast<nearsplit::node *>(malloc(sizeof(nearsplit::node)));
    *tree = {median, {median->lon, median->lat}, axis, nullptr, nullptr};
    if (n / 2 >= 1) tree->left = records_sorted<with_qsort>(points, depth + 1, n / 2);
    if (n / 2 < n - 1)
        tree->right = records_sorted<with_qsort>(median + 1, depth + 1, n - n / 2 - 1);
    return tree;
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

#ifdef HAVE_NEARFLANN
    const std::string anchor = "nanoflann_leaf10";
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
        add_row("near_lookup", "boost_rtree", label, anchor,
                [=](benchmark::State &s) { bench_lookups(s, count, l, nearrtree::trio); });
        add_row("kd_build", "boost_rtree", label, anchor, [=](benchmark::State &s) {
            bench_build(s, count, l, nearrtree::trio);
        })->Unit(benchmark::kMillisecond);
#endif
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
                return n ? records_sorted<false>(rs, 0, n) : nullptr;
            });
        })->Unit(benchmark::kMillisecond);
        add_row("kd_build", "records_qsort", label, anchor, [=](benchmark::State &s) {
            bench_nearsplit_build(s, count, l, [](record *rs, int n) -> void * {
                return n ? records_sorted<true>(rs, 0, n) : nullptr;
            });
        })->Unit(benchmark::kMillisecond);
        add_row("near_lookup", "nearscan", label, anchor,
                [=](benchmark::State &s) { bench_lookups(s, count, l, nearscan::trio); });
    }
}
