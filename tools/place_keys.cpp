// One pass over a place file through the system's reader, one record at a time, keeping only
// the identifier and coordinate columns.
#include "place_keys.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "record.h"
#include "tool_common.h"

namespace {

// The start of the first line of `f`, read again for the message about a refused header.
std::string first_bytes(FILE *f) {
    std::string s;
    if (fseek(f, 0, SEEK_SET) == 0)  // else a pipe: the line is gone
        for (int c; s.size() <= 40 && (c = getc(f)) != EOF && c != '\n';) s += static_cast<char>(c);
    return shown(s, 40);
}

// Opens the place file and reads its header line, or ends the process through fail(). Returns
// null for a file with no line at all, which holds no places.
FILE *open_place_file(const char *path) {
    FILE *f = fopen(path, "r");
    if (!f) fail("cannot open places file %s: %s", path, strerror(errno));
    errno = 0;
    int header = input_looks_ok(f);
    if (header == 0)
        fail(
            "%s:1: expected the place-file header line (name, alternative_names, osm_type, "
            "osm_id, ... in 24 tab-separated columns), found %s",
            path, first_bytes(f).c_str());
    if (header < 0 && read_stopped_short(f))
        fail("cannot read places file %s: %s", path, strerror(errno ? errno : EIO));
    if (header < 0) {
        fclose(f);
        return nullptr;
    }
    return f;
}

}  // namespace

place_keys read_place_keys(const char *path, bool want_ids, bool want_coordinates) {
    place_keys keys;
    FILE *f = open_place_file(path);
    if (!f) return keys;
    record r;
    errno = 0;
    while (read_record(&r, f) == 0) {
        if (want_ids) keys.ids.push_back(r.osm_id);
        if (want_coordinates) {
            keys.lons.push_back(r.lon);
            keys.lats.push_back(r.lat);
        }
        free(r.line);
    }
    if (read_stopped_short(f))
        fail("cannot read places file %s: %s", path, strerror(errno ? errno : EIO));
    fclose(f);
    return keys;
}

void check_place_file(const char *path) {
    if (FILE *f = open_place_file(path)) fclose(f);
}
