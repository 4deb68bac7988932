// Registration of benchmarks as rows of a comparison table: each row names its task, its
// contender and its data, and the anchor that it is measured against in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "bench_data.h"

// Registers "<task>/<contender>/<data>" and returns it for further settings. `anchor` names the
// contender of the same task and data whose time this one is divided by in the ratio table;
// empty for an anchor itself.
benchmark::internal::Benchmark *add_row(const std::string &task, const std::string &contender,
                                        const std::string &data, const std::string &anchor,
                                        std::function<void(benchmark::State &)> body);

// "uniform/1000000", or "sample" for the bundled file: how a place set is named in the table.
std::string data_label(layout l, int count);

// Times the build of a strategy (a coord_query or id_query trio) over the set's records in file
// order, its release left out; for builds that leave the records as they are.
template <class trio>
void bench_build(benchmark::State &state, int count, layout l, const trio &strategy) {
    const place_set &set = places(count, l);
    for (auto _ : state) {
        void *index = strategy.mk(set.rs, set.n);
        benchmark::DoNotOptimize(index);
        state.PauseTiming();
        strategy.release(index);
        state.ResumeTiming();
    }
}

// The sizes and layouts every family of benchmarks runs over.
inline constexpr int set_sizes[] = {10000, 100000, 1000000};

// Each family registers its rows; main calls them in this order.
void register_load_benchmarks();
void register_id_benchmarks();
void register_coord_benchmarks();
