// Generated place files: lines shaped like those of a real gazetteer (about 190 bytes each),
// coordinates written the way real exports write them (seven decimals for the position, the
// shortest round-trip form for the bounding box), distinct identifiers up to 2^33.
#include "bench_data.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>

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

std::string shortest(double value) {
    char text[32];
    auto end = std::to_chars(text, text + sizeof(text), value).ptr;
    return std::string(text, end);
}

std::string fixed7(double value) {
    char text[32];
    snprintf(text, sizeof(text), "%.7f", value);
    return text;
}

std::string random_name(std::mt19937_64 &rng) {
    static const char *const syllables[] = {"ber",   "lin",  "ham",  "burg", "mun",  "ich",  "kol",
                                            "stadt", "dorf", "heim", "au",   "bach", "feld", "ro",
                                            "ma",    "pa",   "ris",  "ton",  "ville"};
    std::uniform_int_distribution<int> pick(0, std::size(syllables) - 1), count(2, 4);
    std::string name;
    for (int i = count(rng); i > 0; --i) name += syllables[pick(rng)];
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name;
}

std::string place_line(std::mt19937_64 &rng, int64_t osm_id, double lon, double lat) {
    std::string name = random_name(rng);
    std::uniform_int_distribution<int> rank(8, 30);
    std::uniform_real_distribution<double> unit(0, 1);
    const double half_size = 0.01 + 0.1 * unit(rng);
    const std::string columns[24] = {name,
                                     name + ";" + random_name(rng),
                                     "node",
                                     std::to_string(osm_id),
                                     "place",
                                     "town",
                                     fixed7(lon),
                                     fixed7(lat),
                                     std::to_string(rank(rng)),
                                     shortest(std::round(unit(rng) * 1e4) / 1e4),
                                     "",
                                     name,
                                     random_name(rng) + " County",
                                     random_name(rng),
                                     "Country",
                                     "cc",
                                     name + ", " + random_name(rng) + ", Country",
                                     shortest(lon - half_size),
                                     shortest(lat - half_size),
                                     shortest(lon + half_size),
                                     shortest(lat + half_size),
                                     "Q" + std::to_string(osm_id % 9999991),
                                     "en:" + name,
                                     ""};
    std::string line;
    for (int i = 0; i < 24; ++i) line += (i ? "\t" : "") + columns[i];
    return line + "\n";
}

// Writes `count` places laid out as `l`; returns the identifiers in file order.
std::vector<int64_t> generate(const std::string &path, int count, layout l) {
    std::mt19937_64 rng(seed + count * 2 + (l == layout::clustered));
    std::uniform_real_distribution<double> lon_dist(-180, 180), lat_dist(-90, 90);
    std::vector<std::pair<double, double>> centres(300);
    for (auto &c : centres) c = {lon_dist(rng), lat_dist(rng) * 0.8};
    std::uniform_int_distribution<size_t> centre(0, centres.size() - 1);
    std::normal_distribution<double> spread(0, 0.7);

    // Distinct identifiers: every other one of a random stretch, so that the ones between are
    // certainly absent.
    std::vector<int64_t> ids(count);
    for (int i = 0; i < count; ++i) ids[i] = 2 * static_cast<int64_t>(i) + 1000;
    std::shuffle(ids.begin(), ids.end(), rng);
    for (int64_t &id : ids) id = id * 4099 % (int64_t{1} << 33);  // 4099 is prime: still distinct

    FILE *f = fopen(path.c_str(), "w");
    if (!f) throw std::runtime_error("cannot write " + path);
    fputs(place_file_header, f);
    for (int i = 0; i < count; ++i) {
        double lon, lat;
        if (l == layout::uniform) {
            lon = lon_dist(rng);
            lat = lat_dist(rng);
        } else {
            auto [clon, clat] = centres[centre(rng)];
            lon = std::clamp(clon + spread(rng), -180.0, 180.0);
            lat = std::clamp(clat + spread(rng), -90.0, 90.0);
        }
        fputs(place_line(rng, ids[i], lon, lat).c_str(), f);
    }
    fclose(f);
    return ids;
}

std::unique_ptr<place_set> make_set(int count, layout l) {
    auto set = std::make_unique<place_set>();
    std::vector<int64_t> ids;
    if (l == layout::sample) {
        set->path = std::string(SOURCE_DIR) + "/sample/places.tsv";
    } else {
        set->path = scratch() + "/" + layout_name(l) + "_" + std::to_string(count) + ".tsv";
        ids = generate(set->path, count, l);
    }
    set->rs = read_records(set->path.c_str(), &set->n);
    if (!set->rs) throw std::runtime_error("cannot load " + set->path);
    if (l == layout::sample)
        for (int i = 0; i < set->n; ++i) ids.push_back(set->rs[i].osm_id);

    set->mean_line_length =
        static_cast<double>(std::filesystem::file_size(set->path) - strlen(place_file_header)) /
        std::max(set->n, 1);

    // The same queries for every contender: alternately a present identifier and one that no
    // place carries; coordinates over the set's extent (with clustered places most queries fall
    // between the clusters, as real queries over open sea or desert do).
    std::mt19937_64 rng(seed ^ 0x9e3779b97f4a7c15ull);
    const int query_count = 4096;
    std::uniform_int_distribution<size_t> any(0, ids.size() - 1);
    for (int i = 0; i < query_count; ++i) {
        int64_t id = ids[any(rng)];
        set->id_queries.push_back(i % 2 ? id : id + 1);  // generated identifiers are all even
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
