// The benchmark binary: every strategy beside the library or plain loop a user would pick
// instead, on the same data in the same run, followed by a table of their ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "bench_table.h"

namespace {

// One registered benchmark. The anchor names the contender it is measured against within the same
// task and data; an empty anchor gives it no table line of its own, though other rows may still
// name it as theirs.
struct row {
    std::string task, contender, data, anchor;
};

// Shared by add_row, which fills it, and print_table, which walks it, so table lines follow
// registration order.
std::vector<row> &rows() {
    static std::vector<row> all;
    return all;
}

// The key that joins a registered row to its measured figures: registration and both table lookups
// must build it here.
std::string row_name(const std::string &task, const std::string &contender,
                     const std::string &data) {
    return task + "/" + contender + "/" + data;
}

struct figures {
    double ns = 0;  // real time per iteration, fastest of the repetitions
    std::map<std::string, double> counters;
};

// Prints as the console reporter does, and keeps each row's fastest time for the table.
class table_reporter : public benchmark::ConsoleReporter {
   public:
    std::map<std::string, figures> seen;

    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            // A benchmark whose runs all fail gets no entry, and print_table then leaves out the
            // rows that need it.
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            // The function name alone equals the registered name; the full run name may also carry
            // suffixes for options such as a minimum time.
            std::string name = run.run_name.function_name;
            // The multipliers are units per second, so 2 ms becomes 2 * 1e9 / 1e3 = 2,000,000 ns.
            double ns = run.GetAdjustedRealTime() *
                        benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                        benchmark::GetTimeUnitMultiplier(run.time_unit);
            auto [it, fresh] = seen.try_emplace(name);
            // A new entry starts at 0 ns, which no measured time would beat, hence the test for a
            // fresh one.
            if (fresh || ns < it->second.ns) {
                it->second.ns = ns;
                for (const auto &[key, counter] : run.counters) it->second.counters[key] = counter;
            }
        }
    }
};

std::string human(double ns) {
    char text[32];
    if (ns >= 1e6)
        snprintf(text, sizeof(text), "%.1f ms", ns / 1e6);
    else if (ns >= 1e3)
        snprintf(text, sizeof(text), "%.2f us", ns / 1e3);
    else
        snprintf(text, sizeof(text), "%.1f ns", ns);
    return text;
}

// The ratio is the contender's time over its anchor's: 50 ns against 200 ns prints 0.25, so below
// 1 is faster.
void print_table(const table_reporter &reporter) {
    printf("\n%-15s %-18s %-22s %-16s %11s %11s %7s  %s\n", "task", "data", "contender", "anchor",
           "time", "anchor", "ratio", "notes");
    for (const row &r : rows()) {
        if (r.anchor.empty()) continue;
        auto mine = reporter.seen.find(row_name(r.task, r.contender, r.data));
        auto theirs = reporter.seen.find(row_name(r.task, r.anchor, r.data));
        // A benchmark filter can leave out either side, and then there is no ratio to print.
        if (mine == reporter.seen.end() || theirs == reporter.seen.end()) continue;
        std::string notes;
        // A copy, because the derived figure is added to it while the reporter stays const.
        auto counters = mine->second.counters;
        // With 12 nodes per query, 600 ns gives ns/node=50; the test above zero keeps the division
        // defined.
        if (auto nodes = counters.find("nodes/query"); nodes != counters.end() && nodes->second > 0)
            counters["ns/node"] = mine->second.ns / nodes->second;
        for (const auto &[key, value] : counters) {
            char text[64];
            snprintf(text, sizeof(text), "%s%s=%.4g", notes.empty() ? "" : " ", key.c_str(), value);
            notes += text;
        }
        printf("%-15s %-18s %-22s %-16s %11s %11s %7.2f  %s\n", r.task.c_str(), r.data.c_str(),
               r.contender.c_str(), r.anchor.c_str(), human(mine->second.ns).c_str(),
               human(theirs->second.ns).c_str(), mine->second.ns / theirs->second.ns,
               notes.c_str());
    }
}

}  // namespace

// The body is captured by value because it runs only later, from main. The returned handle lets
// the caller set further options.
benchmark::internal::Benchmark *add_row(const std::string &task, const std::string &contender,
                                        const std::string &data, const std::string &anchor,
                                        std::function<void(benchmark::State &)> body) {
    rows().push_back({task, contender, data, anchor});
    return benchmark::RegisterBenchmark(row_name(task, contender, data).c_str(),
                                        [body](benchmark::State &state) { body(state); });
}

// The sample layout ignores the count, so its label carries none.
std::string data_label(layout l, int count) {
    if (l == layout::sample) return layout_name(l);
    return std::string(layout_name(l)) + "/" + std::to_string(count);
}

int main(int argc, char **argv) {
    // Takes the library's own flags out of argv, so whatever remains is unrecognized.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    register_load_benchmarks();
    register_id_benchmarks();
    register_coord_benchmarks();
    table_reporter reporter;
    // Fills the reporter's figures, so it must come after the registrations and before the table.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_table(reporter);
    benchmark::Shutdown();
    return 0;
}
