// The strategies written beside the five, held against their linear twins as oracles: neargrid
// and nearbucket must answer a place at exactly nearscan's distance (a distance that is not a
// number counting as infinitely far), keyeytzinger the very record keyscan answers. Each runs
// over a table of place sets chosen to break a grid or a tree: ties and duplicates, places
// without a numeric position, no extent on an axis, extents near the ends of the double range,
// positions a rounding step apart, and a tree as deep as the doubles allow.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "euclidean_distance.h"
#include "keyscan.h"
#include "listed_strategies.h"
#include "naive_data.h"
#include "nearscan.h"

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

std::vector<record> records_at(const std::vector<std::pair<double, double>> &positions) {
    std::vector<record> rs;
    for (auto [lon, lat] : positions) {
        record r{};
        r.name = "";
        r.lon = lon;
        r.lat = lat;
        rs.push_back(r);
    }
    return rs;
}

// nearscan's own measure: calc_euclidean, with a distance that is not a number as infinity.
double distance(double lon, double lat, const record &r) {
    const double query[2] = {lon, lat};
    const double point[2] = {r.lon, r.lat};
    const double d = calc_euclidean(query, point);
    return std::isnan(d) ? inf : d;
}

// A set of places for the grid: its test case's name, what it is for the failure message, and
// how it is made.
struct place_set {
    const char *label;
    const char *name;
    std::function<std::vector<std::pair<double, double>>(std::mt19937_64 &)> make;
};

std::vector<std::pair<double, double>> draw(int n, const std::function<double()> &lon,
                                            const std::function<double()> &lat) {
    std::vector<std::pair<double, double>> positions;
    for (int i = 0; i < n; ++i) {
        const double x = lon();
        positions.emplace_back(x, lat());
    }
    return positions;
}

const place_set place_sets[] = {
    {"Lattice", "a small lattice, full of ties and repeated positions",
     [](std::mt19937_64 &rng) {
         std::uniform_int_distribution<int> x(-3, 3), y(-2, 2);
         return draw(
             400, [&] { return double(x(rng)); }, [&] { return double(y(rng)); });
     }},
    {"UniformWorld", "uniform over the world",
     [](std::mt19937_64 &rng) {
         std::uniform_real_distribution<double> x(-180, 180), y(-90, 90);
         return draw(
             3000, [&] { return x(rng); }, [&] { return y(rng); });
     }},
    {"Clusters", "tight clusters far apart, some places exactly on a centre",
     [](std::mt19937_64 &rng) {
         std::normal_distribution<double> spread(0, 0.01);
         std::uniform_int_distribution<int> city(0, 4), exact(0, 9);
         std::vector<std::pair<double, double>> positions;
         for (int i = 0; i < 2000; ++i) {
             const int c = city(rng);
             const double lon = c * 70.0 - 150, lat = c * 30.0 - 60;
             if (exact(rng) == 0)
                 positions.emplace_back(lon, lat);
             else
                 positions.emplace_back(lon + spread(rng), lat + spread(rng));
         }
         return positions;
     }},
    {"OnePoint", "all places in one point",
     [](std::mt19937_64 &) {
         return std::vector<std::pair<double, double>>(300, {3.5, -2});
     }},
    {"OneParallel", "all places on one parallel",
     [](std::mt19937_64 &rng) {
         std::uniform_real_distribution<double> x(-10, 10);
         return draw(
             200, [&] { return x(rng); }, [] { return 1.0; });
     }},
    {"OnePlace", "one place",
     [](std::mt19937_64 &) {
         return std::vector<std::pair<double, double>>{{1, 2}};
     }},
    {"FifthWithoutPosition",
     "a fifth of the places without a numeric position, the first among them",
     [](std::mt19937_64 &rng) {
         std::uniform_real_distribution<double> x(-5, 5);
         std::uniform_int_distribution<int> odd(0, 9);
         const double specials[] = {nan, inf, -inf};
         std::vector<std::pair<double, double>> positions = {{nan, 0}};
         for (int i = 0; i < 500; ++i) {
             const int o = odd(rng);
             if (o < 2)
                 positions.emplace_back(x(rng), specials[o + i % 2]);
             else if (o < 4)
                 positions.emplace_back(specials[o - 2 + i % 2], x(rng));
             else
                 positions.emplace_back(x(rng), x(rng));
         }
         return positions;
     }},
    {"NoPosition", "no place with a numeric position",
     [](std::mt19937_64 &) {
         return std::vector<std::pair<double, double>>{{nan, 1}, {inf, 2}, {3, -inf}, {nan, nan}};
     }},
    {"DoubleRangeEnds", "places near both ends of the double range, where widths overflow",
     [](std::mt19937_64 &rng) {
         std::uniform_real_distribution<double> unit(-1, 1);
         return draw(
             300, [&] { return unit(rng) * 1.7e308; },
             [&] { return unit(rng) > 0.9 ? -1.7e308 : unit(rng); });
     }},
    {"Subnormal", "an extent of a few subnormal steps",
     [](std::mt19937_64 &rng) {
         std::uniform_int_distribution<int> step(0, 5);
         const double tiny = std::numeric_limits<double>::denorm_min();
         return draw(
             100, [&] { return step(rng) * tiny; }, [&] { return step(rng) * tiny; });
     }},
    {"RoundingSteps", "positions a few rounding steps apart, where a middle rounds onto an end",
     [](std::mt19937_64 &rng) {
         std::uniform_int_distribution<int> step(0, 3);
         auto stepped = [&](double from) {
             double v = from;
             for (int k = step(rng); k > 0; --k) v = std::nextafter(v, inf);
             return v;
         };
         return draw(
             300, [&] { return stepped(1.0); }, [&] { return stepped(-40.0); });
     }},
    {"RepeatedPositions",
     "a few positions, each repeated many times, as in a file joined from extracts",
     [](std::mt19937_64 &rng) {
         std::uniform_real_distribution<double> x(-20, 20);
         std::vector<std::pair<double, double>> distinct;
         for (int i = 0; i < 40; ++i) distinct.emplace_back(x(rng), x(rng));
         std::uniform_int_distribution<size_t> pick(0, distinct.size() - 1);
         std::vector<std::pair<double, double>> positions;
         for (int i = 0; i < 2000; ++i) positions.push_back(distinct[pick(rng)]);
         return positions;
     }},
    {"NearTieAcrossCut",
     "a near tie across a cut: the nearer box holds the place farther by one rounding step",
     [](std::mt19937_64 &rng) {
         // Asked for (0, 0): the west side's box is 0.5 away but its nearest place
         // 1 + 2^-52; the east side's box and its place (1, 0) are exactly 1 away.
         std::uniform_real_distribution<double> y(-1.5, 1.5), x(1, 3);
         std::vector<std::pair<double, double>> positions = {{-1 - 0x1p-52, 0}, {1, 0}};
         for (int i = 0; i < 40; ++i) positions.emplace_back(-0.5, y(rng) > 0 ? 1.5 : -1.5);
         for (int i = 0; i < 40; ++i) positions.emplace_back(x(rng), y(rng));
         return positions;
     }},
    {"PowersOfTwo",
     "powers of two across the whole exponent range, which a middle cut peels one by one",
     [](std::mt19937_64 &rng) {
         std::uniform_int_distribution<int> exponent(-1074, 1023), sign(0, 1);
         auto power = [&] { return std::ldexp(sign(rng) ? 1.0 : -1.0, exponent(rng)); };
         return draw(600, power, power);
     }},
};

void PrintTo(const place_set &set, std::ostream *out) { *out << set.name; }

// The added nearest-place strategies, each held to nearscan over every set.
struct coord_strategy {
    const char *name;
    const coord_query::trio *trio;
};

const coord_strategy coord_strategies[] = {{"neargrid", &neargrid::trio},
                                           {"nearbucket", &nearbucket::trio}};

void PrintTo(const coord_strategy &s, std::ostream *out) { *out << s.name; }

class AgainstNearscan : public testing::TestWithParam<std::tuple<coord_strategy, place_set>> {};

TEST_P(AgainstNearscan, AnswersAPlaceAtExactlyTheScansDistance) {
    const coord_query::trio &strategy = *std::get<0>(GetParam()).trio;
    std::mt19937_64 rng(24);
    std::vector<record> rs = records_at(std::get<1>(GetParam()).make(rng));
    const int n = int(rs.size());

    // Every place's own position, points between places, points spread over and far beyond the
    // extent, and queries that are no point.
    std::vector<std::pair<double, double>> queries = {
        {0, 0},        {1000, -1000}, {-1e300, 1e300}, {1e308, -1e308}, {nan, 1},
        {1, nan},      {inf, 0},      {0, -inf},       {-inf, inf},     {-1.7e308, 1.7e308},
        {4.9e-324, 0}, {-180, 90},    {1e300, 0}};
    std::uniform_real_distribution<double> share(-0.2, 1.2);
    for (int i = 0; i < n; ++i) {
        const record &a = rs[size_t(i)];
        const record &b = rs[size_t((i * 7 + 3) % n)];
        queries.emplace_back(a.lon, a.lat);
        const double t = share(rng);
        queries.emplace_back(a.lon + (b.lon - a.lon) * t, a.lat + (b.lat - a.lat) * share(rng));
    }

    naive_data scan{rs.data(), n};
    void *index = strategy.mk(rs.data(), n);
    for (auto [lon, lat] : queries) {
        const record *expected = nearscan::lookup_naive(&scan, lon, lat);
        const record *r = strategy.lookup(index, lon, lat);
        ASSERT_NE(r, nullptr);
        ASSERT_TRUE(r >= rs.data() && r < rs.data() + n);
        const double want = distance(lon, lat, *expected);
        // Where no place lies at a finite distance, every place is right.
        if (want < inf) {
            EXPECT_EQ(distance(lon, lat, *r), want)
                << "query (" << lon << ", " << lat << "), answer #" << (r - rs.data())
                << ", nearest #" << (expected - rs.data());
        }
    }
    strategy.release(index);
}

INSTANTIATE_TEST_SUITE_P(PlaceSets, AgainstNearscan,
                         testing::Combine(testing::ValuesIn(coord_strategies),
                                          testing::ValuesIn(place_sets)),
                         [](const auto &each) {
                             return std::string(std::get<0>(each.param).name) + "_" +
                                    std::get<1>(each.param).label;
                         });

// nearbucket keeps one entry for a repeated position, with the position's first record in the
// file: asked for a place's own position, it answers the record nearscan answers, wherever no
// other position lies at the same distance of 0 (a square that underflows).
TEST(Nearbucket, ARepeatedPositionAnswersWithItsFirstRecord) {
    for (const place_set &set : place_sets) {
        SCOPED_TRACE(set.name);
        std::mt19937_64 rng(24);
        std::vector<record> rs = records_at(set.make(rng));
        const int n = int(rs.size());
        naive_data scan{rs.data(), n};
        void *index = nearbucket::trio.mk(rs.data(), n);
        for (const record &at : rs) {
            bool one_position = true;
            for (const record &other : rs)
                if (distance(at.lon, at.lat, other) == 0)
                    one_position &= other.lon == at.lon && other.lat == at.lat;
            if (!one_position) continue;
            const record *expected = nearscan::lookup_naive(&scan, at.lon, at.lat);
            ASSERT_EQ(nearbucket::trio.lookup(index, at.lon, at.lat), expected)
                << "query (" << at.lon << ", " << at.lat << ")";
        }
        nearbucket::trio.release(index);
    }
}

TEST(OwnStrategies, EmptyIndexAnswersNothing) {
    for (const coord_strategy &s : coord_strategies) {
        void *index = s.trio->mk(nullptr, 0);
        EXPECT_EQ(s.trio->lookup(index, 0, 0), nullptr) << s.name;
        EXPECT_EQ(s.trio->lookup(index, nan, 0), nullptr) << s.name;
        s.trio->release(index);
    }
    void *tree = keyeytzinger::trio.mk(nullptr, 0);
    EXPECT_EQ(keyeytzinger::trio.lookup(tree, 0), nullptr);
    EXPECT_EQ(keyeytzinger::trio.lookup(tree, INT64_MIN), nullptr);
    keyeytzinger::trio.release(tree);
}

std::vector<record> records_with_ids(const std::vector<int64_t> &ids) {
    std::vector<record> rs;
    for (int64_t id : ids) {
        record r{};
        r.name = "";
        r.osm_id = id;
        rs.push_back(r);
    }
    return rs;
}

// Every identifier of the set, its neighbours, and the ends of the range, answered as keyscan
// answers them: the same record, the first in the file, or nothing.
void expect_keyscan_answers(std::vector<record> &rs, const std::string &what) {
    const int n = int(rs.size());
    std::vector<int64_t> needles = {INT64_MIN, INT64_MIN + 1, -1, 0, 1, INT64_MAX - 1, INT64_MAX};
    for (const record &r : rs) {
        needles.push_back(r.osm_id);
        if (r.osm_id > INT64_MIN) needles.push_back(r.osm_id - 1);
        if (r.osm_id < INT64_MAX) needles.push_back(r.osm_id + 1);
    }
    naive_data scan{rs.data(), n};
    void *tree = keyeytzinger::trio.mk(rs.data(), n);
    for (int64_t needle : needles)
        ASSERT_EQ(keyeytzinger::trio.lookup(tree, needle), keyscan::lookup_naive(&scan, needle))
            << what << ", identifier " << needle;
    keyeytzinger::trio.release(tree);
}

TEST(Keyeytzinger, EveryTreeShapeUpToSixLevelsAnswersAsKeyscan) {
    // Distinct identifiers: 1 to 70 of them fill every level up to the sixth, whole or in
    // part, so the walk ends at every depth and after every pattern of turns.
    std::mt19937_64 rng(24);
    for (int n = 1; n <= 70; ++n) {
        std::vector<int64_t> ids;
        for (int i = 0; i < n; ++i) ids.push_back(int64_t(rng() >> 1) - (int64_t(1) << 61));
        std::vector<record> rs = records_with_ids(ids);
        expect_keyscan_answers(rs, std::to_string(n) + " distinct identifiers");
    }
}

TEST(Keyeytzinger, SharedIdentifiersAnswerWithTheFirstInTheFile) {
    struct {
        const char *what;
        std::vector<int64_t> ids;
    } cases[] = {
        {"one identifier everywhere", std::vector<int64_t>(33, 7)},
        {"the ends of the range, repeated", {INT64_MAX, INT64_MIN, INT64_MAX, 0, INT64_MIN, 0}},
        {"descending with repeats", {9, 9, 8, 7, 7, 7, 3, 1, 1}},
    };
    for (auto &c : cases) {
        std::vector<record> rs = records_with_ids(c.ids);
        expect_keyscan_answers(rs, c.what);
    }
    // Thousands of places over a few hundred identifiers, so most are shared.
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<int64_t> id(-300, 300);
    std::vector<int64_t> ids;
    for (int i = 0; i < 5000; ++i) ids.push_back(id(rng));
    std::vector<record> rs = records_with_ids(ids);
    expect_keyscan_answers(rs, "5000 places over 601 identifiers");
}

}  // namespace
