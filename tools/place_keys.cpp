// One pass over a place file, keeping only the identifier and coordinate columns.
#include "place_keys.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "record.h"
#include "tool_common.h"

namespace {

constexpr int id_column = 3;   // zero-based: osm_id
constexpr int lon_column = 6;  // lon
constexpr int lat_column = 7;  // lat

// The text of zero-based column `wanted` (below 23) of the line [line, end), cut at the tab
// that ends it, or null when no tab ends it: the reader then gives the column no value, and
// so 0. Tabs are found with memchr, as the reader does, so a zero byte cannot hide one.
const char *cut_column(char *line, char *end, int wanted) {
    char *cursor = line;
    for (int i = 0;; ++i) {
        char *tab = static_cast<char *>(memchr(cursor, '\t', static_cast<size_t>(end - cursor)));
        if (!tab) return nullptr;
        if (i == wanted) {
            *tab = '\0';
            return cursor;
        }
        cursor = tab + 1;
    }
}

std::string first_bytes(const char *line) {
    std::string s(line, strcspn(line, "\n"));
    if (s.size() > 40) s = s.substr(0, 40) + "...";
    return s;
}

}  // namespace

place_keys read_place_keys(const char *path, bool want_ids, bool want_coordinates) {
    FILE *f = fopen(path, "r");
    if (!f) fail("cannot open places file %s: %s", path, strerror(errno));
    place_keys keys;
    char *line = nullptr;
    size_t size = 0;
    errno = 0;
    ssize_t length = getline(&line, &size, f);
    if (length < 0 && ferror(f)) fail("cannot read places file %s: %s", path, strerror(errno));
    if (length >= 0 && (static_cast<size_t>(length) != strlen(place_file_header) ||
                        memcmp(line, place_file_header, strlen(place_file_header)) != 0))
        fail(
            "%s:1: expected the place-file header line (name, alternative_names, osm_type, "
            "osm_id, ... in 24 tab-separated columns), found '%s'",
            path, first_bytes(line).c_str());
    while (length >= 0 && (length = getline(&line, &size, f)) >= 0) {
        char *end = line + length;
        // Later columns first: cutting a column removes the tab that an earlier search needs.
        const char *lat = cut_column(line, end, lat_column);
        const char *lon = cut_column(line, end, lon_column);
        const char *id = cut_column(line, end, id_column);
        if (want_ids) keys.ids.push_back(id ? strtoll(id, nullptr, 10) : 0);
        if (want_coordinates) {
            keys.lons.push_back(lon ? strtod(lon, nullptr) : 0.0);
            keys.lats.push_back(lat ? strtod(lat, nullptr) : 0.0);
        }
    }
    bool failed = ferror(f);
    int error = errno;
    free(line);
    fclose(f);
    if (failed) fail("cannot read places file %s: %s", path, strerror(error));
    return keys;
}
