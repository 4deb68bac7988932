// The identifiers and coordinates of a place file, read in one streaming pass without keeping
// the lines, so that query sets can be made for files larger than memory would hold as records.
#pragma once

#include <cstdint>
#include <vector>

struct place_keys {
    std::vector<int64_t> ids;  // osm_id of each place, in file order (when asked for)
    std::vector<double> lons;  // lon of each place (when asked for)
    std::vector<double> lats;  // lat of each place (when asked for)
};

// Reads the place file at `path` line by line through the programs' own reader, so that every
// column reads as it does for them (a missing or empty column gives 0). A file that cannot be
// opened, a read that fails part-way (no memory for a line included), or a first line that is
// not the place-file header ends the process through fail() with the file, the line and what
// was expected.
place_keys read_place_keys(const char *path, bool want_ids, bool want_coordinates);

// Checks only that `path` opens and begins with the place-file header, failing as above.
void check_place_file(const char *path);
