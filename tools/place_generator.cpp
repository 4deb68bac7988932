// The place generator: a world of countries and cities, then places drawn around them, each
// written straight into its line.
#include "place_generator.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <set>

namespace {

constexpr int city_count = 300;
constexpr uint32_t city_by_roll_size = 1 << 16;
constexpr int country_count = 60;
constexpr int states_per_country = 6;
constexpr double exact_centre_share = 0.04;  // clustered places placed exactly on their centre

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
bool is_duplicate(const place_generator &g, uint64_t i) {
    if (i == 0 || g.duplicates <= 0) return false;
    return static_cast<double>(mix64(g.seed ^ 0x5bd1e995ULL ^ mix64(i)) >> 11) * 0x1.0p-53 <
           g.duplicates;
}

int64_t place_id(const place_generator &g, uint64_t i) {
    if (!is_duplicate(g, i)) return fresh_id(g.seed, i);
    for (uint64_t attempt = 0; attempt < 64; ++attempt) {
        uint64_t earlier = mix64(g.seed ^ mix64(i * 64 + attempt)) % i;
        if (!is_duplicate(g, earlier)) return fresh_id(g.seed, earlier);
    }
    return fresh_id(g.seed, 0);  // place 0 always keeps its own identifier
}

// ---- the world: countries and cities --------------------------------------------------------

void make_world(place_generator &g) {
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

const city &pick_city(place_generator &g) { return g.cities[g.city_by_roll[next_u64(g.r) >> 48]]; }

const place_kind &pick_kind(place_generator &g) {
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

// Where a place lies: anywhere when uniform; around its city when clustered, a city itself
// and a few other places exactly on the centre.
void place_position(place_generator &g, const city &c, bool is_city, double &lon, double &lat) {
    random_state &r = g.r;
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
}

// alternative_names: other spellings, the first in Latin letters for a name in another script.
void append_alternatives(std::string &out, random_state &r, const place_kind &kind,
                         script_id script) {
    int alternatives = static_cast<int>(next_below(r, kind.place_rank <= 20 ? 4 : 2));
    for (int a = 0; a < alternatives; ++a) {
        if (a) out += ',';
        append_name(out, r, a == 0 && script != latin ? latin : pick_script(r));
    }
}

// osm_type: points are nodes, as are most settlements; boundaries are relations.
const char *osm_type(random_state &r, const place_kind &kind) {
    bool point = kind.extent == 0;
    uint64_t type_roll = next_below(r, 10);
    return point || (kind.place_rank >= 16 && kind.place_rank <= 22 && type_roll < 8) ? "node"
           : std::strcmp(kind.class_, "boundary") == 0 || type_roll == 9              ? "relation"
                                                                                      : "way";
}

// The columns from street to display_name: where the place is, by name.
void append_address(std::string &out, const city &c, const country &k, bool is_city,
                    const std::string &name, const std::string &street) {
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
}

// west, south, east, north: a box about the place's extent, each column after its tab.
void append_box(std::string &out, random_state &r, const place_kind &kind, double lon, double lat,
                bool shortest) {
    double extent = std::max(kind.extent, 0.0001) * next_between(r, 0.5, 1.5);
    for (double edge : {std::max(lon - extent, -180.0), std::max(lat - extent, -90.0),
                        std::min(lon + extent, 180.0), std::min(lat + extent, 90.0)}) {
        out += '\t';
        if (shortest) {
            char number[32];
            out.append(number, std::to_chars(number, number + sizeof(number), edge).ptr);
        } else {
            append_fixed(out, edge, 7);
        }
    }
}

// wikidata, tab, wikipedia: most higher-ranked places have them, few others.
void append_wiki(std::string &out, random_state &r, const place_kind &kind, script_id script,
                 const std::string &name) {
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
}

// housenumbers: runs of numbers along streets, one number on a building by a street.
void append_housenumbers(std::string &out, random_state &r, const place_kind &kind,
                         const std::string &street) {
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
}

}  // namespace

place_generator make_place_generator(uint64_t seed, bool clustered, double duplicates) {
    place_generator g;
    g.seed = seed;
    g.r = seed_random(seed);
    g.clustered = clustered;
    g.duplicates = duplicates;
    make_world(g);
    return g;
}

// The parts draw from the random stream in column order, so their order is that of the file.
void append_place(place_generator &g, uint64_t index, std::string &out) {
    random_state &r = g.r;
    const city &c = pick_city(g);
    const country &k = g.countries[static_cast<size_t>(c.country)];
    const place_kind &kind = pick_kind(g);
    script_id script = next_below(r, 100) < 85 ? k.script : pick_script(r);
    bool is_city = std::strcmp(kind.type, "city") == 0;
    double lon, lat;
    place_position(g, c, is_city, lon, lat);

    std::string name;
    if (is_city)
        name = c.name;
    else if (kind.is_street)
        append_street(name, r, script);
    else
        append_name(name, r, script);
    std::string street;
    if (kind.has_street && next_below(r, 4) != 0) append_street(street, r, script);

    out += name;
    out += '\t';
    append_alternatives(out, r, kind, script);
    out += '\t';
    out += osm_type(r, kind);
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
    append_address(out, c, k, is_city, name, street);
    append_box(out, r, kind, lon, lat, g.shortest_box);
    out += '\t';
    append_wiki(out, r, kind, script, name);
    out += '\t';
    append_housenumbers(out, r, kind, street);
    out += '\n';
}
