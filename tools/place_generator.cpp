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

// The gazetteer layout: how many of each thing its world has, and the shares of its places.
constexpr int settlement_count = 4000;
constexpr int continent_count = 6;
constexpr int lobes_per_continent = 3;
constexpr int desert_count = 4;
constexpr int common_name_count = 300;
constexpr size_t recent_count = 4096;
constexpr double repeat_share = 0.05;       // at exactly the coordinates of a recent place
constexpr double along_line_share = 0.15;   // strung along a coast, a river or a road
constexpr double countryside_share = 0.08;  // anywhere on land, away from settlements
constexpr double settlement_centre_share = 0.03;
constexpr int common_name_percent = 6;       // named with one of the common names
constexpr uint64_t id_run = 4096;            // places whose identifiers ascend in one run
constexpr int id_run_bits = 24;              // each run has 2^24 identifiers to itself
constexpr double scattered_id_share = 0.05;  // identifiers far beyond the runs, in no order

// The duplicates layout: how many distinct places, and the share of places that carry the
// identifier of the place they repeat (the others carry one of their own).
constexpr int repeated_count = 3000;
constexpr double shared_id_share = 0.5;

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

// A number in [0, 1) that depends on (seed, salt, i) alone.
double hashed_unit(uint64_t seed, uint64_t salt, uint64_t i) {
    return static_cast<double>(mix64(seed ^ salt ^ mix64(i)) >> 11) * 0x1.0p-53;
}

// Gazetteer identifiers, as the identifiers of real files lie: runs of 4,096 places ascend,
// each run with its own stride (1 to 4,096, dense imports and sparse edits alike) in a range
// of 2^24 identifiers of its own; runs come in groups of 16 whose order is shuffled, and a
// twentieth of the places have identifiers far beyond all runs (2^46 onwards), in no order.
// Every part keeps to its own range, so the identifiers are distinct.
int64_t gazetteer_id(uint64_t seed, uint64_t i) {
    if (hashed_unit(seed, 0x27d4eb2f165667c5ULL, i) < scattered_id_share)
        return static_cast<int64_t>((uint64_t(1) << 46) + static_cast<uint64_t>(fresh_id(seed, i)));
    uint64_t run = i / id_run, group = run / 16;
    uint64_t turn = mix64(seed ^ 0x165667b19e3779f9ULL ^ mix64(group));
    uint64_t slot = (((turn | 1) * (run % 16)) + (turn >> 32)) % 16;  // a shuffle of 0..15
    uint64_t stride = uint64_t(1) << (mix64(seed ^ 0x85ebca77c2b2ae63ULL ^ mix64(run)) % 13);
    uint64_t base = (group * 16 + slot) << id_run_bits;
    uint64_t jitter = mix64(seed ^ 0xc2b2ae3d27d4eb4fULL ^ mix64(i)) % stride;
    return static_cast<int64_t>(base + (i % id_run) * stride + jitter + 1);
}

// The distinct place that place `i` of the duplicates layout repeats, a function of (seed, i).
size_t repeated_of(uint64_t seed, uint64_t i) {
    return static_cast<size_t>(mix64(seed ^ 0x94d049bb133111ebULL ^ mix64(i)) % repeated_count);
}

// The identifier place `i` has before --duplicates: a function of (seed, i) alone, so that a
// duplicate can take an earlier place's identifier without any memory.
int64_t own_id(const place_generator &g, uint64_t i) {
    switch (g.layout) {
        case place_layout::gazetteer:
            return gazetteer_id(g.seed, i);
        case place_layout::duplicates:
            // Inputs from the top of the bijection's range, which no place number reaches.
            if (hashed_unit(g.seed, 0x2545f4914f6cdd1dULL, i) < shared_id_share)
                return fresh_id(g.seed, id_mask - repeated_of(g.seed, i));
            return fresh_id(g.seed, i);
        default:
            return fresh_id(g.seed, i);
    }
}

// Whether place `i` repeats an earlier identifier. It is a function of (seed, i) alone, so a
// duplicate can find an earlier place that has its own identifier without any memory.
bool is_duplicate(const place_generator &g, uint64_t i) {
    if (i == 0 || g.duplicates <= 0) return false;
    return hashed_unit(g.seed, 0x5bd1e995ULL, i) < g.duplicates;
}

int64_t place_id(const place_generator &g, uint64_t i) {
    if (!is_duplicate(g, i)) return own_id(g, i);
    for (uint64_t attempt = 0; attempt < 64; ++attempt) {
        uint64_t earlier = mix64(g.seed ^ mix64(i * 64 + attempt)) % i;
        if (!is_duplicate(g, earlier)) return own_id(g, earlier);
    }
    return own_id(g, 0);  // place 0 always keeps its own identifier
}

// ---- the world: countries and cities --------------------------------------------------------

bool inside(const land_shape &e, double lon, double lat) {
    double x = (lon - e.lon) / e.half_width, y = (lat - e.lat) / e.half_height;
    return x * x + y * y <= 1;
}

bool on_land(const place_generator &g, double lon, double lat) {
    if (lon < -180 || lon > 180 || lat < -90 || lat > 90) return false;
    for (const land_shape &d : g.deserts)
        if (inside(d, lon, lat)) return false;
    for (const land_shape &c : g.continents)
        if (inside(c, lon, lat)) return true;
    return false;
}

// A point anywhere on land, drawn until one lands there (about one draw in five does).
void land_point(place_generator &g, double &lon, double &lat) {
    for (int attempt = 0; attempt < 100000; ++attempt) {
        lon = next_between(g.r, -180, 180);
        lat = next_between(g.r, -60, 75);
        if (on_land(g, lon, lat)) return;
    }
    lon = g.continents[0].lon;  // not reached: every continent's centre lies in the box
    lat = g.continents[0].lat;
}

// Continents of a few overlapping lobes each, so that their coasts are not one smooth curve.
void make_land(place_generator &g) {
    for (int c = 0; c < continent_count; ++c) {
        double lon = next_between(g.r, -150, 150), lat = next_between(g.r, -40, 55);
        for (int lobe = 0; lobe < lobes_per_continent; ++lobe)
            g.continents.push_back({lon + next_between(g.r, -15, 15),
                                    lat + next_between(g.r, -10, 10), next_between(g.r, 8, 25),
                                    next_between(g.r, 6, 18)});
    }
    for (int d = 0; d < desert_count; ++d) {
        const land_shape &c = g.continents[next_below(g.r, g.continents.size())];
        g.deserts.push_back({c.lon + c.half_width * next_between(g.r, -0.5, 0.5),
                             c.lat + c.half_height * next_between(g.r, -0.5, 0.5),
                             next_between(g.r, 4, 10), next_between(g.r, 3, 8)});
    }
}

void add_piece(place_generator &g, double lon0, double lat0, double lon1, double lat1) {
    g.lines.push_back({lon0, lat0, lon1, lat1});
}

// Coasts along stretches of the continents' edges, rivers wandering inland from a point on
// land, and roads between large settlements that are not too far apart.
void make_lines(place_generator &g) {
    for (const land_shape &c : g.continents) {
        for (int stretch = 0; stretch < 2; ++stretch) {
            // A coast is the edge of a lobe where no other lobe covers it.
            double angle = next_between(g.r, 0, 6.283185307179586);
            double step = next_between(g.r, 0.5, 1.5) / 24;
            double lon = 0, lat = 0;
            bool open = false;
            for (int v = 0; v <= 24; ++v, angle += step) {
                double wobble = 1 + 0.03 * next_between(g.r, -1, 1);
                double x = c.lon + wobble * c.half_width * std::cos(angle);
                double y = c.lat + wobble * c.half_height * std::sin(angle);
                bool coast = on_land(g, x, y) && !on_land(g, x + 0.5 * (x - c.lon) / c.half_width,
                                                          y + 0.5 * (y - c.lat) / c.half_height);
                if (open && coast) add_piece(g, lon, lat, x, y);
                open = coast;
                lon = x;
                lat = y;
            }
        }
    }
    for (int river = 0; river < 4 * continent_count; ++river) {
        double lon, lat;
        land_point(g, lon, lat);
        double heading = next_between(g.r, 0, 6.283185307179586);
        for (int step = 0; step < 25; ++step) {
            heading += next_between(g.r, -0.4, 0.4);
            double x = lon + 0.6 * std::cos(heading), y = lat + 0.6 * std::sin(heading);
            if (!on_land(g, x, y)) break;
            add_piece(g, lon, lat, x, y);
            lon = x;
            lat = y;
        }
    }
    for (int road = 0; road < 80; ++road) {
        const city &a = g.cities[next_below(g.r, 200)];
        const city &b = g.cities[next_below(g.r, 200)];
        double mid_lon = (a.lon + b.lon) / 2 + next_between(g.r, -1, 1);
        double mid_lat = (a.lat + b.lat) / 2 + next_between(g.r, -1, 1);
        if (std::fabs(a.lon - b.lon) + std::fabs(a.lat - b.lat) > 40) continue;
        add_piece(g, a.lon, a.lat, mid_lon, mid_lat);
        add_piece(g, mid_lon, mid_lat, b.lon, b.lat);
    }
}

void make_world(place_generator &g) {
    bool gazetteer = g.layout == place_layout::gazetteer;
    if (gazetteer) make_land(g);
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
    for (int i = 0, n = gazetteer ? settlement_count : city_count; i < n; ++i) {
        city c;
        c.country = static_cast<int>(next_below(g.r, country_count));
        const country &k = g.countries[static_cast<size_t>(c.country)];
        append_name(c.name, g.r, k.script);
        c.state = k.states[next_below(g.r, k.states.size())];
        append_region(c.county, g.r, k.script);
        if (gazetteer) {
            // Zipf-like sizes: the first settlement has a tenth of the places, the last few
            // thousand a handful each; the large ones spread wider.
            land_point(g, c.lon, c.lat);
            c.spread = 0.004 + 0.25 / std::sqrt(i + 1.0);
            total += 1.0 / (i + 1.0);
        } else {
            c.lon = next_between(g.r, -180, 180);
            c.lat = next_between(g.r, -60, 72);                // where people live, more or less
            c.spread = 0.01 * std::pow(50.0, next_unit(g.r));  // 0.01 to 0.5 degrees
            total += 1.0 / std::pow(i + 1.0, 0.8);             // a few large cities, many small
        }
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
    if (gazetteer) {
        make_lines(g);
        for (int n = 0; n < common_name_count; ++n) {
            g.common_names.emplace_back();
            append_name(g.common_names.back(), g.r, pick_script(g.r));
        }
        g.recent.resize(recent_count);
    }
}

int pick_city_index(place_generator &g) { return g.city_by_roll[next_u64(g.r) >> 48]; }

const city &pick_city(place_generator &g) {
    return g.cities[static_cast<size_t>(pick_city_index(g))];
}

int pick_kind_index(place_generator &g) {
    int roll = static_cast<int>(next_below(g.r, static_cast<uint64_t>(g.kind_weight_total)));
    for (int k = 0; k < static_cast<int>(std::size(kinds)); ++k) {
        roll -= kinds[k].weight;
        if (roll < 0) return k;
    }
    return 0;
}

const place_kind &pick_kind(place_generator &g) { return kinds[pick_kind_index(g)]; }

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

// Around a settlement: normally distributed about its centre by its spread.
void near_centre(random_state &r, const city &c, double &lon, double &lat) {
    double east, north;
    next_normal_pair(r, east, north);
    lon = c.lon + c.spread * east;
    lat = std::clamp(c.lat + c.spread * north, -90.0, 90.0);
    if (lon < -180) lon += 360;
    if (lon > 180) lon -= 360;
}

// Where a place lies: anywhere when uniform; around its city when clustered (and for the
// distinct places of the duplicates layout), a city itself and a few other places exactly on
// the centre.
void place_position(place_generator &g, const city &c, bool is_city, double &lon, double &lat) {
    random_state &r = g.r;
    if (g.layout == place_layout::uniform) {
        lon = next_between(r, -180, 180);
        lat = next_between(r, -90, 90);
    } else if (is_city || next_unit(r) < exact_centre_share) {
        lon = c.lon;
        lat = c.lat;
    } else {
        near_centre(r, c, lon, lat);
    }
}

// Where a gazetteer place lies, and the name it takes from the place it repeats (left empty
// when it repeats none): at a recent place's exact coordinates, along a line, anywhere on
// land, or around its settlement (on the centre for a city and a few others).
void gazetteer_position(place_generator &g, uint64_t index, const city &c, bool is_city,
                        double &lon, double &lat, std::string &name) {
    random_state &r = g.r;
    double roll = next_unit(r);
    if (roll < repeat_share && index > 0) {
        const recent_place &p = g.recent[next_below(r, std::min<uint64_t>(index, recent_count))];
        lon = p.lon;
        lat = p.lat;
        if (next_below(r, 2) == 0) name = p.name;  // the same place entered twice
    } else if (roll < repeat_share + along_line_share) {
        const line_piece &l = g.lines[next_below(r, g.lines.size())];
        double t = next_unit(r), east, north;
        next_normal_pair(r, east, north);
        lon = std::clamp(l.lon0 + t * (l.lon1 - l.lon0) + 0.005 * east, -180.0, 180.0);
        lat = std::clamp(l.lat0 + t * (l.lat1 - l.lat0) + 0.005 * north, -90.0, 90.0);
    } else if (roll < repeat_share + along_line_share + countryside_share) {
        land_point(g, lon, lat);
    } else if (is_city || next_unit(r) < settlement_centre_share) {
        lon = c.lon;
        lat = c.lat;
    } else {
        near_centre(r, c, lon, lat);
    }
}

// A place's name, when it repeats none: a city's own, a street's, one of the common names
// now and then in the gazetteer layout, or a fresh one.
void append_place_name(place_generator &g, const place_kind &kind, const city &c, bool is_city,
                       script_id script, std::string &name) {
    random_state &r = g.r;
    if (is_city)
        name = c.name;
    else if (kind.is_street)
        append_street(name, r, script);
    else if (!g.common_names.empty() && next_below(r, 100) < common_name_percent)
        name = g.common_names[next_below(r, g.common_names.size())];
    else
        append_name(name, r, script);
}

// The duplicates layout's distinct places, each drawn as a clustered place is.
void make_repeated(place_generator &g) {
    for (int i = 0; i < repeated_count; ++i) {
        repeated_place p;
        p.city = pick_city_index(g);
        p.kind = pick_kind_index(g);
        const city &c = g.cities[static_cast<size_t>(p.city)];
        const place_kind &kind = kinds[p.kind];
        bool is_city = std::strcmp(kind.type, "city") == 0;
        place_position(g, c, is_city, p.lon, p.lat);
        append_place_name(g, kind, c, is_city, g.countries[static_cast<size_t>(c.country)].script,
                          p.name);
        g.repeated.push_back(std::move(p));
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

place_generator make_place_generator(uint64_t seed, place_layout layout, double duplicates) {
    place_generator g;
    g.seed = seed;
    g.r = seed_random(seed);
    g.layout = layout;
    g.duplicates = duplicates;
    make_world(g);
    if (layout == place_layout::duplicates) make_repeated(g);
    return g;
}

// The parts draw from the random stream in column order, so their order is that of the file.
void append_place(place_generator &g, uint64_t index, std::string &out) {
    random_state &r = g.r;
    const repeated_place *repeated =
        g.layout == place_layout::duplicates ? &g.repeated[repeated_of(g.seed, index)] : nullptr;
    const city &c = repeated ? g.cities[static_cast<size_t>(repeated->city)] : pick_city(g);
    const country &k = g.countries[static_cast<size_t>(c.country)];
    const place_kind &kind = repeated ? kinds[repeated->kind] : pick_kind(g);
    script_id script = next_below(r, 100) < 85 ? k.script : pick_script(r);
    bool is_city = std::strcmp(kind.type, "city") == 0;
    double lon, lat;
    std::string name;
    if (repeated) {
        lon = repeated->lon;
        lat = repeated->lat;
        name = repeated->name;
    } else if (g.layout == place_layout::gazetteer) {
        gazetteer_position(g, index, c, is_city, lon, lat, name);
    } else {
        place_position(g, c, is_city, lon, lat);
    }
    if (name.empty()) append_place_name(g, kind, c, is_city, script, name);
    if (g.layout == place_layout::gazetteer) {
        recent_place &remembered = g.recent[index % recent_count];
        remembered.lon = lon;
        remembered.lat = lat;
        remembered.name = name;
    }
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
