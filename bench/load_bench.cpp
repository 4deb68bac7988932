// Loading a place file: read_records against the floor that only reads every line with getline
// into a buffer of its own and keeps it, on the same file.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_table.h"

namespace {

// Hands the memory just released back to the system, as the end of a process does: each load
// then meets fresh pages, as a program's load does, whatever ran before it in this process.
// Without it the allocator would keep the floor's released lines for its next run, while the
// loader's record array (too large for the heap) comes back from the system every time.
void return_memory() { malloc_trim(0); }

// The floor: what any loader that keeps every line must at least do.
std::vector<char *> getline_and_keep(const char *path) {
    std::vector<char *> lines;
    FILE *f = fopen(path, "r");
    if (!f) return lines;
    for (;;) {
        char *line = nullptr;
        size_t size = 0;
        if (getline(&line, &size, f) < 0) {
            free(line);
            break;
        }
        lines.push_back(line);
    }
    fclose(f);
    return lines;
}

void bench_read_records(benchmark::State &state, int count, layout l) {
    const place_set &set = places(count, l);
    for (auto _ : state) {
        int n;
        record *rs = read_records(set.path.c_str(), &n);
        benchmark::DoNotOptimize(rs);
        state.PauseTiming();
        free_records(rs, n);
        return_memory();
        state.ResumeTiming();
    }
    state.counters["line_bytes"] = set.mean_line_length;
}

void bench_getline_floor(benchmark::State &state, int count, layout l) {
    const place_set &set = places(count, l);
    for (auto _ : state) {
        std::vector<char *> lines = getline_and_keep(set.path.c_str());
        benchmark::DoNotOptimize(lines.data());
        state.PauseTiming();
        for (char *line : lines) free(line);
        lines = std::vector<char *>();
        return_memory();
        state.ResumeTiming();
    }
}

}  // namespace

void register_load_benchmarks() {
    std::vector<std::pair<layout, int>> data = {{layout::sample, 0}};
    for (int count : set_sizes) data.push_back({layout::uniform, count});
    for (auto [l, count] : data) {
        std::string label = data_label(l, count);
        add_row("load", "getline_floor", label, "", [=](benchmark::State &s) {
            bench_getline_floor(s, count, l);
        })->Unit(benchmark::kMillisecond);
        add_row("load", "read_records", label, "getline_floor", [=](benchmark::State &s) {
            bench_read_records(s, count, l);
        })->Unit(benchmark::kMillisecond);
    }
}
