// placegen: writes a synthetic place file of any size, reproducibly from a seed. Places are
// made one at a time and written straight out, so memory use does not grow with the count.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "place_text.h"
#include "random.h"
#include "record.h"
#include "tool_common.h"

namespace {

const char usage[] =
    "Usage: placegen --count N [--seed S] [--layout uniform|clustered] [--duplicates FRACTION]\n"
    "                [--output FILE]\n"
    "\n"
    "Writes a place file of N made-up places (the header line, then one place per line in 24\n"
    "tab-separated columns) to standard output or FILE. Names and the other text columns are\n"
    "UTF-8 in several scripts; a line averages about 250 bytes.\n"
    "\n"
    "  --count N              number of places (required)\n"
    "  --seed S               seed of the pseudo-random choices (default 1); the same seed and\n"
    "                         options give the same file, byte for byte\n"
    "  --layout L             clustered (default): places gather around 300 cities, and some\n"
    "                         share a city centre's exact coordinates; uniform: longitude\n"
    "                         uniform in -180..180 and latitude in -90..90\n"
    "  --duplicates FRACTION  share of places whose osm_id repeats that of an earlier place\n"
    "                         (default 0); other identifiers are unique, up to 2^34\n"
    "  --output FILE          write to FILE (complete or not at all) instead of standard output\n";

constexpr int city_count = 300;
constexpr uint32_t city_by_roll_size = 1 << 16;
constexpr int country_count = 60;
constexpr int states_per_country = 6;
constexpr double exact_centre_share = 0.04;  // clustered places placed exactly on their centre

struct country {
    script_id script;
    std::string name;
    std::string code;  // two lower-case letters, unique
    std::vector<std::string> states;
};

struct city {
    int country;
    std::string name;
    std::string state;
    std::string county;
    double lon;
    double lat;
    double spread;      // degrees: the standard deviation of its places around the centre
    double cumulative;  // running sum of the cities' weights, for drawing a city
};

// What a place is: its class and type columns and what goes with them.
struct place_kind {
    const char *class_;
    const char *type;
    int place_rank;
    int weight;       // relative frequency
    double extent;    // half-size of its bounding box in degrees; 0 for a point
    bool is_street;   // its name is a street name
    bool has_street;  // it lies on a named street
};

const place_kind kinds[] = {
    {"place", "city", 16, 1, 0.15, false, false},
    {"place", "town", 18, 4, 0.05, false, false},
    {"place", "village", 19, 14, 0.02, false, false},
    {"place", "hamlet", 20, 10, 0.005, false, false},
    {"place", "suburb", 20, 4, 0.03, false, false},
    {"place", "neighbourhood", 22, 5, 0.01, false, false},
    {"place", "locality", 25, 4, 0.0, false, false},
    {"highway", "residential", 26, 14, 0.003, true, false},
    {"highway", "primary", 26, 3, 0.01, true, false},
    {"highway", "bus_stop", 30, 5, 0.0, false, true},
    {"amenity", "restaurant", 30, 6, 0.0, false, true},
    {"amenity", "school", 30, 4, 0.001, false, true},
    {"amenity", "place_of_worship", 30, 3, 0.0005, false, true},
    {"shop", "supermarket", 30, 3, 0.0005, false, true},
    {"tourism", "hotel", 30, 3, 0.0005, false, true},
    {"natural", "peak", 18, 2, 0.0, false, false},
    {"waterway", "river", 22, 2, 0.1, false, false},
    {"leisure", "park", 24, 3, 0.004, false, false},
    {"railway", "station", 30, 2, 0.001, false, true},
    {"boundary", "administrative", 12, 2, 0.3, false, false},
    {"building", "yes", 30, 6, 0.0002, false, true},
};

struct generator {
    random_state r;
    uint64_t seed;
    bool clustered;
    double duplicates;
    std::vector<country> countries;
    std::vector<city> cities;
    // city_by_roll[k] is the city drawn for the roll k / 2^16: a lookup instead of a search
    // over the cumulative weights, which mispredicted its way to a tenth of the run time.
    std::vector<uint16_t> city_by_roll;
    int kind_weight_total;
};

// ---- identifiers ----------------------------------------------------------------------------

constexpr int id_bits = 34;  // identifiers run from 1 to 2^34, most beyond the 32-bit range
constexpr uint64_t id_mask = (uint64_t(1) << id_bits) - 1;

// A bijection of the 34-bit values (odd multipliers and xor-shifts, each invertible modulo
// 2^34), so that places 0 .. 2^34-1 get distinct identifiers that look scattered.
int64_t fresh_id(uint64_t seed, uint64_t place) {
    uint64_t x = (place + mix64(seed)) & id_mask;
    x = (x * 0x9e3779b97f4a7c15ULL) & id_mask;
    x ^= x >> 17;
    x = (x * 0xbf58476d1ce4e5b9ULL) & id_mask;
    x ^= x >> 15;
    x = (x * 0x94d049bb133111ebULL) & id_mask;
    x ^= x >> 16;
    return static_cast<int64_t>(x + 1);
}

// Whether place `i` repeats an earlier identifier. It is a function of (seed, i) alone, so a
// duplicate can find an earlier place that has its own identifier without any memory.
bool is_duplicate(const generator &g, uint64_t i) {
    if (i == 0 || g.duplicates <= 0) return false;
    return static_cast<double>(mix64(g.seed ^ 0x5bd1e995ULL ^ mix64(i)) >> 11) * 0x1.0p-53 <
           g.duplicates;
}

int64_t place_id(const generator &g, uint64_t i) {
    if (!is_duplicate(g, i)) return fresh_id(g.seed, i);
    for (uint64_t attempt = 0; attempt < 64; ++attempt) {
        uint64_t earlier = mix64(g.seed ^ mix64(i * 64 + attempt)) % i;
        if (!is_duplicate(g, earlier)) return fresh_id(g.seed, earlier);
    }
    return fresh_id(g.seed, 0);  // place 0 always keeps its own identifier
}

// ---- the world: countries and cities --------------------------------------------------------

void make_world(generator &g) {
    std::set<std::string> codes;
    for (int c = 0; c < country_count; ++c) {
        country k;
        k.script = pick_script(g.r);
        append_name(k.name, g.r, k.script);
        do {
            k.code = {static_cast<char>('a' + next_below(g.r, 26)),
                      static_cast<char>('a' + next_below(g.r, 26))};
        } while (!codes.insert(k.code).second);
        for (int s = 0; s < states_per_country; ++s) {
            k.states.emplace_back();
            append_region(k.states.back(), g.r, k.script);
        }
        g.countries.push_back(std::move(k));
    }
    double total = 0;
    for (int i = 0; i < city_count; ++i) {
        city c;
        c.country = static_cast<int>(next_below(g.r, country_count));
        const country &k = g.countries[static_cast<size_t>(c.country)];
        append_name(c.name, g.r, k.script);
        c.state = k.states[next_below(g.r, k.states.size())];
        append_region(c.county, g.r, k.script);
        c.lon = next_between(g.r, -180, 180);
        c.lat = next_between(g.r, -60, 72);                // where people live, more or less
        c.spread = 0.01 * std::pow(50.0, next_unit(g.r));  // 0.01 to 0.5 degrees
        total += 1.0 / std::pow(i + 1.0, 0.8);             // a few large cities, many small
        c.cumulative = total;
        g.cities.push_back(std::move(c));
    }
    size_t chosen = 0;
    for (uint32_t k = 0; k < city_by_roll_size; ++k) {
        double roll = (k + 0.5) / city_by_roll_size * total;
        while (chosen + 1 < g.cities.size() && g.cities[chosen].cumulative < roll) ++chosen;
        g.city_by_roll.push_back(static_cast<uint16_t>(chosen));
    }
    g.kind_weight_total = 0;
    for (const place_kind &k : kinds) g.kind_weight_total += k.weight;
}

const city &pick_city(generator &g) { return g.cities[g.city_by_roll[next_u64(g.r) >> 48]]; }

const place_kind &pick_kind(generator &g) {
    int roll = static_cast<int>(next_below(g.r, static_cast<uint64_t>(g.kind_weight_total)));
    for (const place_kind &k : kinds) {
        roll -= k.weight;
        if (roll < 0) return k;
    }
    return kinds[0];
}

// ---- one line -------------------------------------------------------------------------------

void append_int(std::string &out, int64_t value) {
    char number[24];
    char *end = std::to_chars(number, number + sizeof(number), value).ptr;
    out.append(number, end);
}

// `value` rounded to `decimals` (at most 7) places, always with every decimal written. Done
// with integers because the floating-point forms of to_chars cost most of the run time; the
// values written here (coordinates, importance) are small enough to scale exactly enough.
void append_fixed(std::string &out, double value, int decimals) {
    static const int64_t powers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
    int64_t scaled = std::llround(value * static_cast<double>(powers[decimals]));
    if (scaled < 0) {
        out += '-';
        scaled = -scaled;
    }
    char digits[32];
    char *end = digits + sizeof(digits), *first = end;
    for (int d = 0; d < decimals; ++d, scaled /= 10)
        *--first = static_cast<char>('0' + scaled % 10);
    *--first = '.';
    do {
        *--first = static_cast<char>('0' + scaled % 10);
        scaled /= 10;
    } while (scaled > 0);
    out.append(first, end);
}

void append_place(generator &g, uint64_t index, std::string &out) {
    random_state &r = g.r;
    const city &c = pick_city(g);
    const country &k = g.countries[static_cast<size_t>(c.country)];
    const place_kind &kind = pick_kind(g);
    script_id script = next_below(r, 100) < 85 ? k.script : pick_script(r);
    bool is_city = std::strcmp(kind.type, "city") == 0;

    double lon, lat;
    if (!g.clustered) {
        lon = next_between(r, -180, 180);
        lat = next_between(r, -90, 90);
    } else if (is_city || next_unit(r) < exact_centre_share) {
        lon = c.lon;
        lat = c.lat;
    } else {
        double east, north;
        next_normal_pair(r, east, north);
        lon = c.lon + c.spread * east;
        lat = std::clamp(c.lat + c.spread * north, -90.0, 90.0);
        if (lon < -180) lon += 360;
        if (lon > 180) lon -= 360;
    }

    std::string name;
    if (is_city)
        name = c.name;
    else if (kind.is_street)
        append_street(name, r, script);
    else
        append_name(name, r, script);
    std::string street;
    if (kind.has_street && next_below(r, 4) != 0) append_street(street, r, script);

    out += name;  // name
    out += '\t';  // alternative_names: other spellings, some in other scripts
    int alternatives = static_cast<int>(next_below(r, kind.place_rank <= 20 ? 4 : 2));
    for (int a = 0; a < alternatives; ++a) {
        if (a) out += ',';
        append_name(out, r, a == 0 && script != latin ? latin : pick_script(r));
    }
    out += '\t';  // osm_type
    bool point = kind.extent == 0;
    uint64_t type_roll = next_below(r, 10);
    out += point || (kind.place_rank >= 16 && kind.place_rank <= 22 && type_roll < 8) ? "node"
           : std::strcmp(kind.class_, "boundary") == 0 || type_roll == 9              ? "relation"
                                                                                      : "way";
    out += '\t';
    append_int(out, place_id(g, index));  // osm_id
    out += '\t';
    out += kind.class_;
    out += '\t';
    out += kind.type;
    out += '\t';
    append_fixed(out, lon, 7);
    out += '\t';
    append_fixed(out, lat, 7);
    out += '\t';
    append_int(out, kind.place_rank);
    out += '\t';  // importance: larger for higher-ranked places
    append_fixed(out, (30 - kind.place_rank) / 40.0 + 0.25 * next_unit(r), 5);
    out += '\t';
    out += street;
    out += '\t';
    if (!is_city) out += c.name;  // city
    out += '\t';
    out += c.county;
    out += '\t';
    out += c.state;
    out += '\t';
    out += k.name;  // country
    out += '\t';
    out += k.code;
    out += '\t';  // display_name
    out += name;
    if (!street.empty()) {
        out += ", ";
        out += street;
    }
    out += ", ";
    out += is_city ? c.state : c.name;
    out += ", ";
    out += k.name;
    double extent = std::max(kind.extent, 0.0001) * next_between(r, 0.5, 1.5);
    for (double edge : {std::max(lon - extent, -180.0), std::max(lat - extent, -90.0),
                        std::min(lon + extent, 180.0), std::min(lat + extent, 90.0)}) {
        // west, south, east, north
        out += '\t';
        append_fixed(out, edge, 7);
    }
    out += '\t';  // wikidata, and wikipedia for most of those that have it
    bool known = next_below(r, 100) < (kind.place_rank <= 20 ? 60u : 5u);
    if (known) {
        out += 'Q';
        append_int(out, static_cast<int64_t>(1 + next_below(r, 120000000)));
    }
    out += '\t';
    if (known && next_below(r, 10) < 7) {
        out += pick_language(r, script);
        out += ':';
        out += name;
    }
    out += '\t';  // housenumbers along streets and on buildings
    if (kind.is_street && next_below(r, 10) < 4) {
        int count = 2 + static_cast<int>(next_below(r, 7));
        int number = 1 + static_cast<int>(next_below(r, 20));
        for (int h = 0; h < count; ++h, number += 1 + static_cast<int>(next_below(r, 3))) {
            if (h) out += ';';
            append_int(out, number);
        }
    } else if (!kind.is_street && kind.has_street && !street.empty()) {
        append_int(out, 1 + static_cast<int64_t>(next_below(r, 200)));
    }
    out += '\n';
}

}  // namespace

int main(int argc, char **argv) {
    set_tool_name("placegen");
    tool_args args = parse_args(
        argc, argv, {"--count", "--seed", "--layout", "--duplicates", "--output"}, usage);
    if (!args.plain.empty())
        fail("unexpected argument '%s' (see placegen --help)", args.plain[0].c_str());
    const char *count_text = find_flag(args, "--count");
    if (!count_text) fail("--count N is required (see placegen --help)");
    uint64_t count = parse_count("--count", count_text, 10000000000ULL);

    generator g;
    const char *seed_text = find_flag(args, "--seed");
    g.seed = seed_text ? parse_seed("--seed", seed_text) : 1;
    g.r = seed_random(g.seed);
    const char *layout = find_flag(args, "--layout");
    g.clustered = !layout || parse_choice("--layout", layout, {"clustered", "uniform"}) == 0;
    const char *duplicates = find_flag(args, "--duplicates");
    g.duplicates = duplicates ? parse_fraction("--duplicates", duplicates) : 0;
    make_world(g);

    tool_output out;
    open_output(out, find_flag(args, "--output"), nullptr);
    std::string text = place_file_header;
    text.reserve(1 << 21);
    for (uint64_t i = 0; i < count; ++i) {
        append_place(g, i, text);
        if (text.size() >= (1 << 20)) {
            write_output(out, text);
            text.clear();
        }
    }
    write_output(out, text);
    finish_output(out);
    return 0;
}
