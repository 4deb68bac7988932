// Generated place files: made by the tools' place generator, the one placegen uses, in its
// uniform and clustered layouts, with the bounding box in the shortest round-trip form that some
// exports write (up to 17 digits), and distinct identifiers up to 2^34; and the bundled sample
// joined to itself until it holds the places asked for.
#include "bench_data.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "place_generator.h"

#ifndef SOURCE_DIR
#error "SOURCE_DIR must name the source tree, for the bundled sample"
#endif

namespace {

const uint64_t seed = 20240501;

// The folder that holds the generated files, removed when the process ends.
struct scratch_dir {
    std::string path;
    scratch_dir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "placebench.XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~scratch_dir() { std::filesystem::remove_all(path); }
};

const std::string &scratch() {
    static scratch_dir dir;
    return dir.path;
}

const std::string sample_path = std::string(SOURCE_DIR) + "/sample/places.tsv";

// Writes the sample's place lines again and again, in the sample's order, until there are
// `count` of them.
void repeat_sample(const std::string &path, int count) {
    std::ifstream in(sample_path, std::ios::binary);
    std::string header, line;
    std::vector<std::string> lines;
    std::getline(in, header);
    while (std::getline(in, line)) lines.push_back(line + "\n");
    if (in.bad() || lines.empty()) throw std::runtime_error("cannot read " + sample_path);
    FILE *f = fopen(path.c_str(), "w");
    if (!f) throw std::runtime_error("cannot write " + path);
    bool written = fputs(place_file_header, f) >= 0;
    for (int i = 0; i < count && written; ++i) {
        const std::string &text = lines[size_t(i) % lines.size()];
        written = fwrite(text.data(), 1, text.size(), f) == text.size();
    }
    if (fclose(f) != 0 || !written) throw std::runtime_error("cannot write " + path);
}

// Writes `count` places laid out as `l`.
void generate(const std::string &path, int count, layout l) {
    if (l == layout::repeated) return repeat_sample(path, count);
    place_generator g = make_place_generator(
        seed + static_cast<uint64_t>(count) * 2 + (l == layout::clustered),
        l == layout::clustered ? place_layout::clustered : place_layout::uniform, 0);
    g.shortest_box = true;
    FILE *f = fopen(path.c_str(), "w");
    if (!f) throw std::runtime_error("cannot write " + path);
    bool written = fputs(place_file_header, f) >= 0;
    std::string line;
    for (int i = 0; i < count && written; ++i) {
        line.clear();
        append_place(g, static_cast<uint64_t>(i), line);
        written = fwrite(line.data(), 1, line.size(), f) == line.size();
    }
    if (fclose(f) != 0 || !written) throw std::runtime_error("cannot write " + path);
}

// An identifier that no place of `sorted_ids` carries, the first one above `id`.
int64_t absent_above(const std::vector<int64_t> &sorted_ids, int64_t id) {
    do ++id;
    while (std::binary_search(sorted_ids.begin(), sorted_ids.end(), id));
    return id;
}

std::unique_ptr<place_set> make_set(int count, layout l) {
    auto set = std::make_unique<place_set>();
    if (l == layout::sample) {
        set->path = sample_path;
    } else {
        set->path = scratch() + "/" + layout_name(l) + "_" + std::to_string(count) + ".tsv";
        generate(set->path, count, l);
    }
    set->rs = read_records(set->path.c_str(), &set->n);
    if (!set->rs) throw std::runtime_error("cannot load " + set->path);
    std::vector<int64_t> ids;
    for (int i = 0; i < set->n; ++i) ids.push_back(set->rs[i].osm_id);
    std::vector<int64_t> sorted_ids = ids;
    std::sort(sorted_ids.begin(), sorted_ids.end());

    set->mean_line_length =
        static_cast<double>(std::filesystem::file_size(set->path) - strlen(place_file_header)) /
        std::max(set->n, 1);

    // The same queries for every contender: alternately a present identifier and one that no
    // place carries; coordinates over the set's extent (with clustered places most queries fall
    // between the clusters, as real queries over open sea or desert do).
    std::mt19937_64 rng(seed ^ 0x9e3779b97f4a7c15ull);
    const int query_count = 4096;  // docs/refresh-figures publishes it (BENCH_QUERIES)
    std::uniform_int_distribution<size_t> any(0, ids.size() - 1);
    for (int i = 0; i < query_count; ++i) {
        int64_t id = ids[any(rng)];
        set->id_queries.push_back(i % 2 ? id : absent_above(sorted_ids, id));
    }
    double west = 180, east = -180, south = 90, north = -90;
    for (int i = 0; i < set->n; ++i) {
        west = std::min(west, set->rs[i].lon);
        east = std::max(east, set->rs[i].lon);
        south = std::min(south, set->rs[i].lat);
        north = std::max(north, set->rs[i].lat);
    }
    std::uniform_real_distribution<double> u(0, 1);
    for (int i = 0; i < query_count; ++i)
        set->coord_queries.push_back(
            {west + (east - west) * u(rng), south + (north - south) * u(rng)});
    return set;
}

}  // namespace

const char *layout_name(layout l) {
    switch (l) {
        case layout::uniform:
            return "uniform";
        case layout::clustered:
            return "clustered";
        case layout::sample:
            return "sample";
        case layout::repeated:
            return "repeated";
    }
    return "?";
}

const place_set &places(int count, layout l) {
    static std::map<std::pair<int, layout>, std::unique_ptr<place_set>> sets;
    if (l == layout::sample) count = 0;
    auto &set = sets[{count, l}];
    if (!set) set = make_set(count, l);
    return *set;
}

record *copy_records(const place_set &set) {
    size_t size = sizeof(record) * (static_cast<size_t>(set.n) + 1);
    record *copy = static_cast<record *>(malloc(size));
    if (!copy) throw std::bad_alloc();
    memcpy(copy, set.rs, sizeof(record) * set.n);
    return copy;
}
