// coordqueries: nearest-place queries, one "lon lat" pair per line, either uniform over the
// whole coordinate box or scattered near the places of a place file.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include "place_keys.h"
#include "random.h"
#include "tool_common.h"

namespace {

// Generates a reproducible stream of query points: options are parsed, one random state is seeded,
// and a single loop draws, formats and writes each pair. In near mode the place coordinates are
// loaded and filtered before the loop, because each query picks one of them as its centre. In
// uniform mode a given place file is only checked and has no effect on the points. The random
// state is shared by all draws, so their number and order determine the output for a seed.
const char opening[] =
    "Usage: coordqueries --count N [--mode uniform|near] [--places FILE] [--seed S]\n"
    "                    [--output FILE]\n"
    "\n"
    "Writes N nearest-place queries, one \"lon lat\" pair per line (longitude first), in the\n"
    "form the coordinate programs read on standard input.\n";

constexpr double near_spread = 0.05;  // degrees around the chosen place

// Writes `value` with six decimals into `at`, followed by `after`; returns the end.
char *put_coordinate(char *at, char *end, double value, char after) {
    // Stopping the conversion at `end - 1` keeps one byte free for `after`. No terminating zero is
    // written, so callers must work from the returned end.
    at = std::to_chars(at, end - 1, value, std::chars_format::fixed, 6).ptr;
    *at++ = after;
    return at;
}

// Drops the places whose longitude or latitude is not a finite number: a query near a place
// at NaN would be NaN itself.
void keep_finite_places(place_keys &keys) {
    // Compacts both arrays in place: `kept` never passes `i`, so no unread entry is overwritten,
    // and each lon stays paired with its lat. With places 0, 1, 2 and a NaN in 1, place 2 moves to
    // index 1 and both arrays shrink to 2.
    size_t kept = 0;
    for (size_t i = 0; i < keys.lons.size(); ++i) {
        if (!std::isfinite(keys.lons[i]) || !std::isfinite(keys.lats[i])) continue;
        keys.lons[kept] = keys.lons[i];
        keys.lats[kept] = keys.lats[i];
        ++kept;
    }
    keys.lons.resize(kept);
    keys.lats.resize(kept);
}

}  // namespace

int main(int argc, char **argv) {
    set_tool_name("coordqueries");
    CLI::App app;
    describe_tool(app, "coordqueries", opening);
    uint64_t count = 0, seed = 1;
    size_t mode = 0;  // uniform
    std::string places, output;
    add_count_option(app, "--count", "N", count, 1000000000, "number of queries (required)")
        ->required();
    add_choice_option(app, "--mode", "M", mode, {"uniform", "near"},
                      "uniform: longitude uniform in -180..180 and latitude in -90..90 (default);\n"
                      "near: each query within about 0.05 degrees of a place of --places;\n"
                      "places whose lon or lat is not a finite number are skipped");
    add_text_option(app, "--places", "FILE", places,
                    "the place file that near queries are drawn around (checked to be a\n"
                    "place file in uniform mode too)");
    add_count_option(app, "--seed", "S", seed, UINT64_MAX,
                     "seed of the pseudo-random choices (default 1); the same seed (and file)\n"
                     "give the same queries");
    add_output_option(app, output);
    parse_tool_args(app, argc, argv);
    bool near = mode == 1;
    bool have_places = app.count("--places") > 0;
    if (near && !have_places)
        usage_error("--mode near needs --places FILE to draw the queries around");
    random_state r = seed_random(seed);

    tool_output out;
    open_output(out, app.count("--output") ? output.c_str() : nullptr,
                have_places ? places.c_str() : nullptr);
    place_keys keys;
    if (near) {
        keys = read_place_keys(places.c_str(), false, true);
        // An empty list is accepted when `count` is 0, since the loop then never draws an index
        // from it.
        if (keys.lons.empty() && count > 0)
            fail("%s holds no places to draw near queries around", places.c_str());
        keep_finite_places(keys);
        if (keys.lons.empty() && count > 0)
            fail("%s holds no place with numeric coordinates to draw near queries around",
                 places.c_str());
    } else if (have_places) {
        check_place_file(places.c_str());
    }
    for (uint64_t i = 0; i < count; ++i) {
        double lon, lat;
        if (near) {
            size_t p = next_below(r, keys.lons.size());
            // The two offsets are drawn independently, so queries fill a square around the place.
            // Clamping keeps them in the coordinate box: 179.98 + 0.04 gives 180.0, not 180.02.
            lon = std::clamp(keys.lons[p] + next_between(r, -near_spread, near_spread), -180.0,
                             180.0);
            lat =
                std::clamp(keys.lats[p] + next_between(r, -near_spread, near_spread), -90.0, 90.0);
        } else {
            lon = next_between(r, -180.0, 180.0);
            lat = next_between(r, -90.0, 90.0);
        }
        char line[64];
        // The longest pair, "-180.000000 -90.000000" plus newline, takes 23 bytes, well within the
        // buffer.
        char *end = put_coordinate(line, line + sizeof(line) / 2, lon, ' ');
        end = put_coordinate(end, line + sizeof(line), lat, '\n');
        write_output(out, line, static_cast<size_t>(end - line));
    }
    finish_output(out);
    return 0;
}
