// The pair-array strategies of keylist and keyhalving called directly over small record arrays,
// and the three identifier programs run as processes on the same generated place files.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <stdexcept>

#include "keyhalving.h"
#include "keylist.h"
#include "support.h"

namespace {

record place(const char *name, int64_t osm_id) {
    record r{};
    r.name = name;
    r.osm_id = osm_id;
    return r;
}

std::vector<int64_t> ids_of(const std::vector<record> &rs) {
    std::vector<int64_t> ids;
    for (const record &r : rs) ids.push_back(r.osm_id);
    return ids;
}

struct pair_strategy {
    const char *name;
    indexed_data *(*mk_indexed)(record *rs, int n);
    const record *(*lookup_indexed)(indexed_data *data, int64_t needle);
    bool first_in_file;  // among records sharing an identifier, the first one is the answer
};
void PrintTo(const pair_strategy &s, std::ostream *out) { *out << s.name; }

class PairStrategies : public ::testing::TestWithParam<pair_strategy> {};

TEST_P(PairStrategies, FindExactly64BitIdentifiersAndOwnRecords) {
    const pair_strategy &s = GetParam();
    std::vector<record> rs = {
        place("A", 42),
        place("Zero", 0),
        place("Big", 4294967297),
        place("Neg", -5),
        place("Seventeen", 17),
        place("A2", 42),
        place("BigNeg", -4294967297),
        place("Seven", 7),
        place("A3", 42),
        place("Seven2", 7),
        place("Max", INT64_MAX),
        place("Min", INT64_MIN),  // the last two: the extremes
    };
    const std::vector<int64_t> ids_before = ids_of(rs);
    struct {
        int64_t needle;
        std::vector<int> holders;  // indices of the records with that identifier, in file order
    } cases[] = {
        {42, {0, 5, 8}},
        {7, {7, 9}},
        {0, {1}},
        {17, {4}},
        {4294967297, {2}},
        {1, {}},  // 4294967297 cut to 32 bits
        {-5, {3}},
        {5, {}},
        {-4294967297, {6}},
        {-1, {}},  // -4294967297 cut to 32 bits
        {3, {}},
        {INT64_MAX, {10}},
        {INT64_MIN, {11}},
        {INT64_MAX - 1, {}},
        {INT64_MIN + 1, {}},
        {-4294967298, {}},  // smaller than all but the extremes
        {4294967298, {}},   // larger than all but the extremes
    };
    // All records; then without the extremes, so that those two are smaller and larger than
    // all; then none.
    for (int n : {int(rs.size()), int(rs.size()) - 2, 0}) {
        indexed_data *data = s.mk_indexed(rs.data(), n);
        ASSERT_EQ(data->n, n);
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "n " << n << ", needle " << c.needle);
            std::vector<const record *> holders;
            for (int i : c.holders)
                if (i < n) holders.push_back(&rs[static_cast<size_t>(i)]);
            const record *found = s.lookup_indexed(data, c.needle);
            if (holders.empty())
                EXPECT_EQ(found, nullptr);
            else if (s.first_in_file)
                EXPECT_EQ(found, holders[0]);
            else
                EXPECT_NE(std::find(holders.begin(), holders.end(), found), holders.end());
        }
        free_indexed(data);
        EXPECT_EQ(ids_of(rs), ids_before);  // no record moved or changed
    }
}

INSTANTIATE_TEST_SUITE_P(Identifiers, PairStrategies,
                         ::testing::Values(pair_strategy{"keylist", keylist::mk_indexed,
                                                         keylist::lookup_indexed, true},
                                           pair_strategy{"keyhalving", keyhalving::mk_indexed,
                                                         keyhalving::lookup_indexed, false}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(Keyhalving, ComparisonOrdersTheWholeSigned64BitRange) {
    struct {
        int64_t a, b;
        int sign;
    } cases[] = {
        {INT64_MIN, INT64_MAX, -1},  // a difference overflows
        {INT64_MIN, 1, -1},
        {-1, INT64_MAX, -1},
        {4294967296, 0, 1},  // a difference cut to int is 0
        {-4294967296, 1, -1},
        {-1, 0, -1},
        {5, 5, 0},
        {INT64_MIN, INT64_MIN, 0},
    };
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const auto &c : cases) {
        index_record a{c.a, nullptr}, b{c.b, nullptr};
        EXPECT_EQ(sign(keyhalving::comp_func(&a, &b)), c.sign) << c.a << " vs " << c.b;
        EXPECT_EQ(sign(keyhalving::comp_func(&b, &a)), -c.sign) << c.b << " vs " << c.a;
    }
}

std::vector<int> *probes = nullptr;

TEST(Keyhalving, ProbesStayInRangeAndWithinTheLogarithmicBound) {
    std::mt19937_64 random(20240601);
    std::vector<int> seen;
    probes = &seen;
    keyhalving::probe_hook = [](int index) {
        probes->push_back(index);
        if (probes->size() > 64) throw std::runtime_error("the search does not end");
    };
    for (int n = 0; n <= 300; ++n) {
        SCOPED_TRACE(testing::Message() << "n " << n);
        // Distinct even identifiers, negative ones among them, in shuffled file order.
        std::vector<record> rs;
        for (int i = 0; i < n; ++i) rs.push_back(place("", 2 * int64_t(i) - n));
        std::shuffle(rs.begin(), rs.end(), random);

        indexed_data *data = keyhalving::mk_indexed(rs.data(), n);
        std::set<const record *> pointed;
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(data->irs[i].osm_id, data->irs[i].record->osm_id);
            EXPECT_TRUE(i == 0 || data->irs[i - 1].osm_id <= data->irs[i].osm_id) << i;
            pointed.insert(data->irs[i].record);
        }
        EXPECT_EQ(pointed.size(), size_t(n));
        EXPECT_TRUE(n == 0 || (*pointed.begin() >= &rs[0] && *pointed.rbegin() <= &rs.back()));

        // bit_width(n) is floor(log2 n) + 1 for n >= 1, and 0 for n = 0.
        const size_t bound = std::bit_width(unsigned(n));
        std::vector<int64_t> needles = {INT64_MIN, INT64_MAX};
        for (int64_t id = -n - 1; id <= n + 1; ++id) needles.push_back(id);  // odd ones absent
        for (int64_t needle : needles) {
            seen.clear();
            const record *found = keyhalving::lookup_indexed(data, needle);
            const bool present = needle >= -n && needle < n && (needle + n) % 2 == 0;
            if (present) {
                ASSERT_NE(found, nullptr) << needle;
                EXPECT_EQ(found->osm_id, needle);
            } else {
                EXPECT_EQ(found, nullptr) << needle;
            }
            EXPECT_LE(seen.size(), bound) << needle;
            EXPECT_GE(seen.size(), std::min(size_t(n), size_t(1))) << needle;  // one probe at least
            for (int index : seen) EXPECT_TRUE(index >= 0 && index < n) << needle << ": " << index;
        }
        free_indexed(data);
    }
    keyhalving::probe_hook = nullptr;
    probes = nullptr;
}

// A generated place file and identifier queries, and for each query the result lines that a
// correct program may print: the first is the one keyscan and keylist must print.
struct generated_run {
    std::string places, queries;
    std::vector<std::vector<std::string>> answers;
};

std::string fixed6(std::mt19937_64 &random, int64_t limit) {
    char text[32];
    int64_t micro = std::uniform_int_distribution<int64_t>(-limit, limit)(random);
    snprintf(text, sizeof text, "%.6f", double(micro) / 1e6);
    return text;
}

generated_run generate(uint64_t seed, int n) {
    std::mt19937_64 random(seed);
    // Candidate identifiers: small ones around 0, ones at the 32-bit edges, the 64-bit
    // extremes and arbitrary 64-bit ones. Records draw from them with repetition, so some are
    // shared and some carried by none.
    std::vector<int64_t> pool = {INT64_MIN, INT64_MAX, INT64_MIN + 1, INT64_MAX - 1};
    for (int64_t v = -20; v <= 20; ++v) pool.push_back(v);
    for (int64_t edge : {int64_t(1) << 31, int64_t(1) << 32})
        for (int64_t v : {edge - 1, edge, edge + 1}) pool.insert(pool.end(), {v, -v});
    while (int(pool.size()) < n * 3 / 4 + 60) pool.push_back(int64_t(random()));

    generated_run run;
    std::vector<std::string> lines;
    std::map<int64_t, std::vector<std::string>> holders;  // identifier -> result lines, file order
    std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
    for (int i = 0; i < n; ++i) {
        int64_t id = pool[pick(random)];
        std::string name = "P" + std::to_string(i), lon = fixed6(random, 180000000),
                    lat = fixed6(random, 90000000);
        lines.push_back(place_line(name, std::to_string(id), lon, lat));
        holders[id].push_back(std::to_string(id) + ": " + name + " " + lon + " " + lat);
    }
    run.places = place_file(lines);

    std::vector<int64_t> needles = pool;
    for (int i = 0; i < 50; ++i) needles.push_back(int64_t(random()));
    std::shuffle(needles.begin(), needles.end(), random);
    for (int64_t needle : needles) {
        run.queries += std::to_string(needle) + "\n";
        auto it = holders.find(needle);
        run.answers.push_back(
            it != holders.end() ? it->second
                                : std::vector<std::string>{std::to_string(needle) + ": not found"});
    }
    return run;
}

TEST(IdentifierPrograms, AgreeOnGeneratedPlaceFiles) {
    struct {
        uint64_t seed;
        int records;
    } cases[] = {{1, 0}, {2, 1}, {3, 3000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed << ", " << c.records << " records");
        generated_run generated = generate(c.seed, c.records);
        temp_dir dir;
        std::string places = dir.write("p.tsv", generated.places);
        for (const place_program &p : place_programs) {
            if (p.kind != identifier) continue;
            const char *program = p.name;
            SCOPED_TRACE(program);
            run_result run = run_program(program_path(program), {places}, generated.queries);
            ASSERT_EQ(run.status, 0);
            EXPECT_EQ(run.err, "");
            // Reading and building lines, then a result line and a time line per query.
            std::vector<std::string> lines = split_lines(run.out);
            ASSERT_EQ(lines.size(), 3 + 2 * generated.answers.size());
            // Any carrier of a shared identifier where its check allows it.
            const bool first_in_file = std::string(p.check) != "same_identifiers";
            for (size_t q = 0; q < generated.answers.size(); ++q) {
                const std::vector<std::string> &answers = generated.answers[q];
                const std::string &line = lines[2 + 2 * q];
                if (first_in_file || answers.size() == 1)
                    EXPECT_EQ(line, answers[0]);
                else
                    EXPECT_NE(std::find(answers.begin(), answers.end(), line), answers.end())
                        << line;
            }
        }
    }
}

}  // namespace
