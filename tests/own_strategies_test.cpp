// The strategies written beside the five, held against their linear twins as oracles: neargrid
// and nearbucket must answer a place at exactly nearscan's distance (a distance that is not a
// number counting as infinitely far), keyeytzinger and keyprobe the very record keyscan answers.
// Each runs over a table of place sets chosen to break a grid or a tree: ties and duplicates,
// places without a numeric position, no extent on an axis, extents near the ends of the double
// range, positions a rounding step apart, and a tree as deep as the doubles allow; the
// identifier strategies over identifier sets chosen to break a tree or a hash.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "euclidean_distance.h"
#include "keyprobe.h"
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

// A case's name: its strategy's, then its set's, so that ctest's lines say both in words.
const auto strategy_and_set_name = [](const auto &each) {
    return std::string(std::get<0>(each.param).name) + "_" + std::get<1>(each.param).label;
};

INSTANTIATE_TEST_SUITE_P(PlaceSets, AgainstNearscan,
                         testing::Combine(testing::ValuesIn(coord_strategies),
                                          testing::ValuesIn(place_sets)),
                         strategy_and_set_name);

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

// The added identifier strategies, each held to keyscan's very answers.
struct id_strategy {
    const char *name;
    const id_query::trio *trio;
};

const id_strategy id_strategies[] = {{"keyeytzinger", &keyeytzinger::trio},
                                     {"keyprobe", &keyprobe::trio}};

TEST(OwnStrategies, EmptyIndexAnswersNothing) {
    for (const coord_strategy &s : coord_strategies) {
        void *index = s.trio->mk(nullptr, 0);
        EXPECT_EQ(s.trio->lookup(index, 0, 0), nullptr) << s.name;
        EXPECT_EQ(s.trio->lookup(index, nan, 0), nullptr) << s.name;
        s.trio->release(index);
    }
    for (const id_strategy &s : id_strategies) {
        void *index = s.trio->mk(nullptr, 0);
        EXPECT_EQ(s.trio->lookup(index, 0), nullptr) << s.name;
        EXPECT_EQ(s.trio->lookup(index, INT64_MIN), nullptr) << s.name;
        s.trio->release(index);
    }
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
    for (const id_strategy &s : id_strategies) {
        void *index = s.trio->mk(rs.data(), n);
        for (int64_t needle : needles)
            ASSERT_EQ(s.trio->lookup(index, needle), keyscan::lookup_naive(&scan, needle))
                << s.name << ": " << what << ", identifier " << needle;
        s.trio->release(index);
    }
}

TEST(IdStrategies, EveryTreeShapeUpToSixLevelsAnswersAsKeyscan) {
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

TEST(IdStrategies, SharedIdentifiersAnswerWithTheFirstInTheFile) {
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

// Identifier sets that a weak hash would pile into a few buckets, or a tree mishandle: each of
// 20,000 distinct identifiers, with a tenth of them repeated later in the file.
struct id_set {
    const char *label;
    std::function<int64_t(int64_t i)> id;  // the i-th distinct identifier
};

const id_set id_sets[] = {
    {"Consecutive", [](int64_t i) { return 1000000 + i; }},
    {"MultiplesOf4096", [](int64_t i) { return i << 12; }},
    {"MultiplesOf2To32", [](int64_t i) { return (i - 10000) * (int64_t(1) << 32); }},
    {"MultiplesOf2To48", [](int64_t i) { return (i - 10000) * (int64_t(1) << 48); }},
    {"NegativeRun", [](int64_t i) { return -1 - i; }},
    {"RangeEnds", [](int64_t i) { return i % 2 ? INT64_MIN + i / 2 : INT64_MAX - i / 2; }},
    {"RunsAcrossHighBits", [](int64_t i) { return (i % 64) * (int64_t(1) << 57) + i / 64; }},
};

void PrintTo(const id_set &set, std::ostream *out) { *out << set.label; }

constexpr int64_t id_set_size = 20000;

std::vector<record> records_of(const id_set &set) {
    std::vector<int64_t> ids;
    for (int64_t i = 0; i < id_set_size; ++i) ids.push_back(set.id(i));
    for (int64_t i = 0; i < id_set_size; i += 10) ids.push_back(set.id(i * 7 % id_set_size));
    return records_with_ids(ids);
}

class IdentifierSets : public testing::TestWithParam<std::tuple<id_strategy, id_set>> {};

// Every identifier and its neighbours, answered with the first record that carries it (found
// here by a map rather than by keyscan, which would take a scan of the set per identifier).
TEST_P(IdentifierSets, AnswerTheFirstRecordOfEveryIdentifier) {
    const id_query::trio &strategy = *std::get<0>(GetParam()).trio;
    std::vector<record> rs = records_of(std::get<1>(GetParam()));
    std::unordered_map<int64_t, const record *> first;
    for (const record &r : rs) first.emplace(r.osm_id, &r);
    void *index = strategy.mk(rs.data(), int(rs.size()));
    for (const record &r : rs)
        for (int64_t step : {0, -1, 1}) {
            if ((step < 0 && r.osm_id == INT64_MIN) || (step > 0 && r.osm_id == INT64_MAX))
                continue;
            const int64_t needle = r.osm_id + step;
            auto found = first.find(needle);
            ASSERT_EQ(strategy.lookup(index, needle),
                      found == first.end() ? nullptr : found->second)
                << "identifier " << needle;
        }
    strategy.release(index);
}

INSTANTIATE_TEST_SUITE_P(Adversarial, IdentifierSets,
                         testing::Combine(testing::ValuesIn(id_strategies),
                                          testing::ValuesIn(id_sets)),
                         strategy_and_set_name);

// keyprobe's hash spreads each set over its buckets as a random one would: a present identifier
// is found in its home bucket nearly always (about 1.09 buckets a lookup for random hashes at
// the table's load), with no long run of full buckets, and the filter turns away nearly every
// absent identifier before any bucket is read. A hash such as the identifier itself modulo a
// power of two piles multiples of that power into one bucket and fails here at once.
class KeyprobeSpread : public testing::TestWithParam<id_set> {};

size_t buckets_read = 0;

TEST_P(KeyprobeSpread, FindsEachIdentifierWithinAFewBuckets) {
    std::vector<record> rs = records_of(GetParam());
    keyprobe::probe_data *index = keyprobe::mk_probe(rs.data(), int(rs.size()));
    std::unordered_map<int64_t, bool> present;
    for (const record &r : rs) present[r.osm_id] = true;
    keyprobe::probe_hook = [](size_t) { ++buckets_read; };
    size_t most = 0, found = 0, absent = 0, read_for_found = 0, read_for_absent = 0;
    // Each identifier, and one far from it in a high bit and near in low ones, absent unless
    // the set holds it.
    for (const auto &[id, _] : present)
        for (int64_t needle : {id, id ^ ((int64_t(1) << 40) | 0x5555)}) {
            const bool held = present.count(needle) > 0;
            buckets_read = 0;
            const record *r = keyprobe::lookup_probe(index, needle);
            EXPECT_EQ(r != nullptr, held) << "identifier " << needle;
            most = std::max(most, buckets_read);
            (held ? found : absent) += 1;
            (held ? read_for_found : read_for_absent) += buckets_read;
        }
    keyprobe::probe_hook = nullptr;
    keyprobe::free_probe(index);
    ASSERT_GT(absent, size_t(id_set_size / 2));
    EXPECT_LE(most, 16u);
    EXPECT_LT(double(read_for_found) / double(found), 1.2);
    EXPECT_LT(double(read_for_absent) / double(absent), 0.1);
}

INSTANTIATE_TEST_SUITE_P(Adversarial, KeyprobeSpread, testing::ValuesIn(id_sets),
                         [](const auto &each) { return std::string(each.param.label); });

}  // namespace
