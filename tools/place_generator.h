// Made-up places, one line at a time: a world of countries and cities drawn from a seed, and
// from it any number of place lines in the 24 columns of a place file. The same seed and
// options give the same lines, byte for byte, on every machine. Used by placegen, the
// benchmarks and the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "place_text.h"
#include "random.h"

struct country {
    script_id script;
    std::string name;
    std::string code;  // two lower-case letters, unique
    std::vector<std::string> states;
};

// How the places of a file lie (placegen --layout):
//   uniform:    longitude uniform in -180..180, latitude in -90..90;
//   clustered:  around 300 cities, some on a city centre's exact coordinates;
//   gazetteer:  as real place files lie: on continents with empty oceans and deserts, around
//               4,000 settlements of heavy-tailed (Zipf-like) sizes, strung along coasts,
//               rivers and roads, some at exactly repeated coordinates and with common names,
//               identifiers sparse and in order within runs;
//   duplicates: 3,000 distinct points, each carried by many places, as in a file made by
//               joining overlapping extracts, many of them under one identifier.
enum class place_layout { uniform, clustered, gazetteer, duplicates };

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

// A straight piece of a coast, a river or a road, along which gazetteer places are strung.
struct line_piece {
    double lon0, lat0, lon1, lat1;
};

// An ellipse in degrees: a continent, or a desert inside one.
struct land_shape {
    double lon, lat, half_width, half_height;
};

// A place that the duplicates layout repeats: its point, name and what it is.
struct repeated_place {
    int city;
    int kind;
    double lon, lat;
    std::string name;
};

// A place remembered by the gazetteer layout, so that later ones can repeat its coordinates.
struct recent_place {
    double lon = 0, lat = 0;
    std::string name;
};

// The state of one generated file: its options, its world and its random stream.
struct place_generator {
    random_state r;
    uint64_t seed;
    place_layout layout;
    double duplicates;  // share of places that repeat the identifier of an earlier place
    // Whether the bounding box is written in the shortest form that reads back as the same
    // double (up to 17 digits, as some exports write it) rather than with seven decimals.
    bool shortest_box = false;
    std::vector<country> countries;
    std::vector<city> cities;
    // city_by_roll[k] is the city drawn for the roll k / 2^16: a lookup instead of a search
    // over the cumulative weights, which mispredicted its way to a tenth of the run time.
    std::vector<uint16_t> city_by_roll;
    int kind_weight_total;
    // The gazetteer layout's world: land, lines, the names many places share, and a ring of
    // the latest places (a bounded memory, so that a file of any size takes the same).
    std::vector<land_shape> continents, deserts;
    std::vector<line_piece> lines;
    std::vector<std::string> common_names;
    std::vector<recent_place> recent;
    // The duplicates layout's distinct places.
    std::vector<repeated_place> repeated;
};

// A generator for `seed` with its world made, its places laid out as `layout`. `duplicates`
// (0 to 1) is the share of places whose osm_id repeats that of an earlier place, beside those
// that the duplicates layout repeats itself; the others are distinct: from 1 to 2^34 in the
// uniform and clustered layouts, in sparse runs up to about 2^46 in the gazetteer one.
place_generator make_place_generator(uint64_t seed, place_layout layout, double duplicates);

// Appends the line of place number `index` (0, 1, 2, ... in file order), line feed included.
// Places must be made in order: each draws from the generator's random stream.
void append_place(place_generator &g, uint64_t index, std::string &out);
