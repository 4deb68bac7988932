// coordqueries: nearest-place queries, one "lon lat" pair per line, either uniform over the
// whole coordinate box or scattered near the places of a place file.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "place_keys.h"
#include "random.h"
#include "tool_common.h"

namespace {

const char usage[] =
    "Usage: coordqueries --count N [--mode uniform|near] [--places FILE] [--seed S]\n"
    "                    [--output FILE]\n"
    "\n"
    "Writes N nearest-place queries, one \"lon lat\" pair per line (longitude first), in the\n"
    "form the coordinate programs read on standard input.\n"
    "\n"
    "  --count N      number of queries (required)\n"
    "  --mode M       uniform: longitude uniform in -180..180 and latitude in -90..90 (default);\n"
    "                 near: each query within about 0.05 degrees of a place of --places;\n"
    "                 places whose lon or lat is not a finite number are skipped\n"
    "  --places FILE  the place file that near queries are drawn around (checked to be a\n"
    "                 place file in uniform mode too)\n"
    "  --seed S       seed of the pseudo-random choices (default 1); the same seed (and file)\n"
    "                 give the same queries\n"
    "  --output FILE  write to FILE (complete or not at all) instead of standard output\n";

constexpr double near_spread = 0.05;  // degrees around the chosen place

void append_coordinate(std::string &text, double value) {
    char number[32];
    char *end =
        std::to_chars(number, number + sizeof(number), value, std::chars_format::fixed, 6).ptr;
    text.append(number, end);
}

// Drops the places whose longitude or latitude is not a finite number: a query near a place
// at NaN would be NaN itself.
void keep_finite_places(place_keys &keys) {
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
    tool_args args =
        parse_args(argc, argv, {"--count", "--mode", "--places", "--seed", "--output"}, usage);
    if (!args.plain.empty())
        fail("unexpected argument '%s' (see coordqueries --help)", args.plain[0].c_str());
    const char *count_text = find_flag(args, "--count");
    if (!count_text) fail("--count N is required (see coordqueries --help)");
    uint64_t count = parse_count("--count", count_text, 1000000000);
    const char *mode_text = find_flag(args, "--mode");
    bool near = mode_text && parse_choice("--mode", mode_text, {"uniform", "near"}) == 1;
    const char *places = find_flag(args, "--places");
    if (near && !places) fail("--mode near needs --places FILE to draw the queries around");
    const char *seed_text = find_flag(args, "--seed");
    random_state r = seed_random(seed_text ? parse_seed("--seed", seed_text) : 1);

    tool_output out;
    open_output(out, find_flag(args, "--output"), places);
    place_keys keys;
    if (near) {
        keys = read_place_keys(places, false, true);
        if (keys.lons.empty() && count > 0)
            fail("%s holds no places to draw near queries around", places);
        keep_finite_places(keys);
        if (keys.lons.empty() && count > 0)
            fail("%s holds no place with numeric coordinates to draw near queries around", places);
    } else if (places) {
        check_place_file(places);
    }
    std::string text;
    for (uint64_t i = 0; i < count; ++i) {
        double lon, lat;
        if (near) {
            size_t p = next_below(r, keys.lons.size());
            lon = std::clamp(keys.lons[p] + next_between(r, -near_spread, near_spread), -180.0,
                             180.0);
            lat =
                std::clamp(keys.lats[p] + next_between(r, -near_spread, near_spread), -90.0, 90.0);
        } else {
            lon = next_between(r, -180.0, 180.0);
            lat = next_between(r, -90.0, 90.0);
        }
        append_coordinate(text, lon);
        text += ' ';
        append_coordinate(text, lat);
        text += '\n';
        if (text.size() > (1 << 16)) {
            write_output(out, text);
            text.clear();
        }
    }
    write_output(out, text);
    finish_output(out);
    return 0;
}
