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

// The state of one generated file: its options, its world and its random stream.
struct place_generator {
    random_state r;
    uint64_t seed;
    bool clustered;     // places around cities; else uniform over the whole coordinate box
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
};

// A generator for `seed` with its world made. Places gather around 300 cities when
// `clustered` (some on a city centre's exact coordinates); else longitude is uniform in
// -180..180 and latitude in -90..90. `duplicates` (0 to 1) is the share of places whose osm_id
// repeats that of an earlier place; the others are distinct, from 1 to 2^34.
place_generator make_place_generator(uint64_t seed, bool clustered, double duplicates);

// Appends the line of place number `index` (0, 1, 2, ... in file order), line feed included.
// Places must be made in order: each draws from the generator's random stream.
void append_place(place_generator &g, uint64_t index, std::string &out);
