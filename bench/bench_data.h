// Place files and query sets for the benchmarks. Every set is generated once per run from a
// fixed seed and shared by every contender, so that all of them work on the same data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "record.h"

// Where the places of a generated file lie: spread evenly over the globe, or gathered around a
// few hundred centres as towns gather in countries. `sample` is the bundled real place file;
// `repeated` is the sample's places over and over, each position (and identifier) repeated
// many times, as in a file joined from overlapping extracts.
enum class layout { uniform, clustered, sample, repeated };

const char *layout_name(layout l);

// A place file on disk and its records loaded once by read_records. The records stay loaded
// until the process ends; a benchmark that reorders records works on a copy (`copy_records`).
struct place_set {
    std::string path;
    record *rs;
    int n;
    double mean_line_length;          // bytes per place line, line feed included
    std::vector<int64_t> id_queries;  // half of them present, half absent
    std::vector<std::pair<double, double>> coord_queries;  // lon, lat over the set's extent
};

// The set of `count` places laid out as `l` (count is ignored for the sample), generated on
// first use into a private temporary folder that is removed at exit.
const place_set &places(int count, layout l);

// A shallow copy of the set's records in file order: text still points into the set's own
// line buffers, so the copy is released with free(), never with free_records.
record *copy_records(const place_set &set);
