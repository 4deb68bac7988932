// Fuzz target: the coordinate query line. Beyond running clean under the sanitizers, the answer
// is the same on a second reading, and two numbers read from a line come back unchanged from
// their exact printed form.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "coord_query.h"
#include "fuzz_support.h"

namespace {

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::unique_ptr<char[]> text = exact_text(data, size);
    const char *line = text.get();
    double lon = 1.5, lat = -2.5;
    if (!parse_coord_query(line, &lon, &lat)) {
        double again_lon, again_lat;
        FUZZ_CHECK(!parse_coord_query(line, &again_lon, &again_lat));
        return 0;
    }
    char printed[128];
    snprintf(printed, sizeof(printed), "%a\t%a", lon, lat);
    double lon2, lat2;
    FUZZ_CHECK(parse_coord_query(printed, &lon2, &lat2));
    FUZZ_CHECK(same(lon, lon2) && same(lat, lat2));
    return 0;
}
