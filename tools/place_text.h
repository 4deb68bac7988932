// Made-up place names and the words around them, in several writing systems, for the
// synthetic place files: plausible UTF-8 text of realistic length, cheap to make in bulk.
#pragma once

#include <string>

#include "random.h"

enum script_id {
    latin,
    cyrillic,
    greek,
    arabic,
    han,
    devanagari,
    hangul,
    hebrew,
    thai,
    script_count
};

// A script drawn with roughly the weight it has among the world's place names.
script_id pick_script(random_state &r);

// Appends a place name of 1 to 4 syllables in `script`, sometimes of two words.
void append_name(std::string &out, random_state &r, script_id script);

// Appends a street name made from a place name, with the street word of `script`.
void append_street(std::string &out, random_state &r, script_id script);

// Appends the name of an administrative area (county, district, province) in `script`.
void append_region(std::string &out, random_state &r, script_id script);

// A Wikipedia language code for the script ("en", "ru", "zh", ...).
const char *pick_language(random_state &r, script_id script);
