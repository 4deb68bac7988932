// The strategy of docs/adding-a-strategy.md, compiled from the page as it stands: the build
// writes the page's C++ block into the build tree (cmake/strategy_page.cmake), and it is
// included here after a declaration of its trio with the type of the kind that the page's line
// of CMake gives, so that the block must define that trio. It must then answer as the linear
// twin of its kind on places that break strategies, so that a newcomer who copies the page
// starts from a program that passes the tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "euclidean_distance.h"
#include "keyscan.h"
#include "listed_strategies.h"
#include "naive_data.h"
#include "nearscan.h"

#define PAGE_CONCAT(a, b) a##b
#define PAGE_TRIO(kind) PAGE_CONCAT(kind, _query)::trio

namespace PAGE_STRATEGY_NAME {
extern const PAGE_TRIO(PAGE_STRATEGY_KIND) trio;
}

#include PAGE_STRATEGY_SOURCE

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

const listed_strategy page = listed_trio("page", &PAGE_STRATEGY_NAME::trio);

struct place {
    int64_t osm_id;
    double lon, lat;
};

// nearscan's measure: calc_euclidean, with a distance that is not a number as infinity.
double distance(double lon, double lat, const record &r) {
    const double query[2] = {lon, lat};
    const double point[2] = {r.lon, r.lat};
    return nan_as_infinity(calc_euclidean(query, point));
}

void expect_nearest(std::vector<record> &rs, const std::string &what) {
    const int n = int(rs.size());
    std::vector<std::pair<double, double>> queries = {{0, 0}, {nan, 1}, {inf, 0}, {-1e308, 1e308}};
    for (const record &r : rs) {
        queries.emplace_back(r.lon, r.lat);
        queries.emplace_back(r.lon + 0.5, r.lat - 0.25);
    }
    void *index = page.coord->mk(rs.data(), n);
    naive_data scan{rs.data(), n};  // the array as the build left it
    for (auto [lon, lat] : queries) {
        const record *expected = nearscan::lookup_naive(&scan, lon, lat);
        const record *r = page.coord->lookup(index, lon, lat);
        ASSERT_EQ(r == nullptr, expected == nullptr) << what;
        if (!r) continue;
        ASSERT_TRUE(r >= rs.data() && r < rs.data() + n) << what;
        const double want = distance(lon, lat, *expected);
        // Where no place lies at a finite distance, every place is right.
        if (want < inf) {
            EXPECT_EQ(distance(lon, lat, *r), want)
                << what << ", query (" << lon << ", " << lat << ")";
        }
    }
    page.coord->release(index);
}

void expect_found(std::vector<record> &rs, const std::string &what) {
    const int n = int(rs.size());
    std::vector<int64_t> needles = {INT64_MIN, -1, 0, INT64_MAX};
    for (const record &r : rs) {
        needles.push_back(r.osm_id);
        needles.push_back(r.osm_id + 1);
    }
    void *index = page.id->mk(rs.data(), n);
    naive_data scan{rs.data(), n};
    for (int64_t needle : needles) {
        const record *r = page.id->lookup(index, needle);
        ASSERT_EQ(r == nullptr, keyscan::lookup_naive(&scan, needle) == nullptr)
            << what << ", identifier " << needle;
        if (r) {
            EXPECT_EQ(r->osm_id, needle) << what;
        }
    }
    page.id->release(index);
}

TEST(AddingAStrategyPage, ItsStrategyAnswersAsTheLinearTwinOfItsKind) {
    const struct {
        const char *what;
        std::vector<place> places;
    } sets[] = {
        {"ties and shared identifiers",
         {{5, 1, 1}, {3, -1, 1}, {5, 1, -1}, {3, -1, -1}, {7, 0, 0}, {7, 0, 0}}},
        {"places without a numeric position",
         {{1, nan, 0}, {2, inf, 2}, {3, 4, -inf}, {4, 2, 2}, {5, nan, nan}}},
        {"no place with a numeric position", {{1, nan, 1}, {2, -inf, inf}}},
        {"one place", {{42, 13.4, 52.5}}},
        {"no place", {}},
    };
    for (const auto &set : sets) {
        std::vector<record> rs;
        for (const place &p : set.places) {
            record r{};
            r.name = "";
            r.osm_id = p.osm_id;
            r.lon = p.lon;
            r.lat = p.lat;
            rs.push_back(r);
        }
        if (page.coord)
            expect_nearest(rs, set.what);
        else
            expect_found(rs, set.what);
    }
}

}  // namespace
