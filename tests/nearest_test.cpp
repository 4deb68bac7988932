// The two nearest-place strategies: nearscan's linear scan and nearsplit's k-d tree, their tie
// rules, their edges, the tree's shape, the order in which its descent examines nodes, and a
// fixed-seed comparison of the two over generated places.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "euclidean_distance.h"
#include "nearscan.h"
#include "nearsplit.h"
#include "support.h"

namespace {

using nearsplit::node;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

struct place {
    const char *name;
    double lon, lat;
};

// Records holding only a name and coordinates, in the given order.
std::vector<record> records_of(const std::vector<place> &places) {
    std::vector<record> rs;
    for (const place &p : places) {
        record r{};
        r.name = p.name;
        r.lon = p.lon;
        r.lat = p.lat;
        rs.push_back(r);
    }
    return rs;
}

std::string names_of(const std::vector<record> &rs) {
    std::string names;
    for (const record &r : rs) names += r.name;
    return names;
}

using tree_ptr = std::unique_ptr<node, decltype(&nearsplit::free_kdtree)>;

tree_ptr build(std::vector<record> &rs) {
    return tree_ptr(nearsplit::mk_kdtree(rs.data(), static_cast<int>(rs.size())),
                    nearsplit::free_kdtree);
}

const record *scan(std::vector<record> &rs, double lon, double lat) {
    naive_data data{rs.data(), static_cast<int>(rs.size())};
    return nearscan::lookup_naive(&data, lon, lat);
}

// The tree as text: a node's name, then its subtrees in parentheses, "name(left,right)", with a
// missing subtree left empty and a leaf written as its name alone.
std::string shape(const node *t) {
    if (!t) return "";
    std::string text = t->record->name;
    if (t->left || t->right) text += "(" + shape(t->left) + "," + shape(t->right) + ")";
    return text;
}

// The names of the nodes that the descent examines for one query, in order.
std::string examined;
std::string examined_order(node *root, double lon, double lat, const record **answer) {
    examined.clear();
    nearsplit::examine_hook = [](const node *t) { examined += t->record->name; };
    *answer = nearsplit::lookup_kdtree(root, lon, lat);
    nearsplit::examine_hook = nullptr;
    return examined;
}

bool same_double(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Checks every invariant of the subtree built over the m records at `first`, at `depth`: its
// record sits at the median position m / 2 and its point copies that record's coordinates, its
// axis is depth % 2, records before the median are not greater along the axis and records after
// it not smaller, and its subtrees hold exactly the records on either side. Returns the height.
int check_subtree(const node *t, const record *first, int m, int depth) {
    if (m == 0) {
        EXPECT_EQ(t, nullptr);
        return 0;
    }
    EXPECT_NE(t, nullptr);
    if (!t) return 0;
    const record *median = first + m / 2;
    EXPECT_EQ(t->record, median);
    EXPECT_TRUE(same_double(t->point[0], median->lon) && same_double(t->point[1], median->lat));
    EXPECT_EQ(t->axis, depth % 2);
    auto comp = t->axis == 0 ? nearsplit::lon_comp_func : nearsplit::lat_comp_func;
    for (const record *r = first; r < median; ++r) EXPECT_LE(comp(r, median), 0);
    for (const record *r = median + 1; r < first + m; ++r) EXPECT_GE(comp(r, median), 0);
    int left = check_subtree(t->left, first, m / 2, depth + 1);
    int right = check_subtree(t->right, median + 1, m - m / 2 - 1, depth + 1);
    return 1 + std::max(left, right);
}

// The record's distance from the query as both strategies rank it.
double ordered_distance(const double *query, const record *r) {
    const double point[2] = {r->lon, r->lat};
    return nan_as_infinity(calc_euclidean(query, point));
}

// The nearest record by a full pre-order walk of the tree: the first met among equally near.
void preorder_nearest(const node *t, const double *query, const record **best, double *best_d) {
    if (!t) return;
    double d = ordered_distance(query, t->record);
    if (!*best || d < *best_d) {
        *best = t->record;
        *best_d = d;
    }
    preorder_nearest(t->left, query, best, best_d);
    preorder_nearest(t->right, query, best, best_d);
}

// The worked example: P (0, 0), Q (1, 5), R (2, 2), S (3, -1), T (4, 3).
const std::vector<place> example = {
    {"P", 0, 0}, {"Q", 1, 5}, {"R", 2, 2}, {"S", 3, -1}, {"T", 4, 3}};

TEST(Nearsplit, WorkedExampleGivesTheSameTreeAndAnswersWhateverTheFileOrder) {
    const struct {
        double lon, lat;
        const char *answer, *examined;
    } queries[] = {
        {3.5, 0, "S", "RQPTS"},
        {-0.5, 4, "Q", "RQP"},
        {2.5, 0.5, "R", "RQPTS"},  // R and S tie; R comes first in pre-order
        {2, 2, "R", "RQPTS"},      // on R's split line at distance 0: both sides still searched
    };
    std::vector<place> order = example;
    int permutations = 0;
    do {
        std::vector<record> rs = records_of(order);
        const std::string file_order = names_of(rs);
        tree_ptr tree = build(rs);
        SCOPED_TRACE("file order " + file_order);
        EXPECT_EQ(names_of(rs), "PQRST");
        EXPECT_EQ(shape(tree.get()), "R(Q(P,),T(S,))");
        EXPECT_EQ(check_subtree(tree.get(), rs.data(), 5, 0), 3);
        for (const auto &q : queries) {
            const record *answer;
            EXPECT_EQ(examined_order(tree.get(), q.lon, q.lat, &answer), q.examined);
            EXPECT_STREQ(answer->name, q.answer);
        }
        // nearscan answers the tie with whichever of R and S the file holds first.
        std::vector<record> file = records_of(order);
        const char *first_of_tie = file_order.find('R') < file_order.find('S') ? "R" : "S";
        EXPECT_STREQ(scan(file, 2.5, 0.5)->name, first_of_tie);
        ++permutations;
    } while (std::next_permutation(order.begin(), order.end(), [](const place &a, const place &b) {
        return strcmp(a.name, b.name) < 0;
    }));
    EXPECT_EQ(permutations, 120);
}

TEST(Nearsplit, SmallTreesTakeTheirShapes) {
    const struct {
        std::vector<place> places;
        const char *shape, *order;
    } cases[] = {
        {{{"A", 5, 5}}, "A", "A"},
        {{{"B", 2, 0}, {"A", 1, 9}}, "B(A,)", "AB"},
        {{{"C", 3, 1}, {"A", 1, 2}, {"B", 2, 3}}, "B(A,C)", "ABC"},
        // The left pair is sorted again, by latitude, and split at its upper middle.
        {{{"D", 4, 0}, {"B", 2, 0}, {"A", 1, 1}, {"C", 3, 2}}, "C(A(B,),D)", "BACD"},
    };
    for (const auto &c : cases) {
        std::vector<record> rs = records_of(c.places);
        tree_ptr tree = build(rs);
        EXPECT_EQ(shape(tree.get()), c.shape);
        EXPECT_EQ(names_of(rs), c.order);
        check_subtree(tree.get(), rs.data(), static_cast<int>(rs.size()), 0);
    }
}

TEST(Nearsplit, OneRecordAnswersEveryQuery) {
    std::vector<record> rs = records_of({{"A", 5, 5}});
    tree_ptr tree = build(rs);
    for (double lon : {5.0, -180.0, 1e300, nan})
        EXPECT_EQ(nearsplit::lookup_kdtree(tree.get(), lon, -90), &rs[0]);
}

TEST(Nearest, EmptyIndexAnswersNothing) {
    std::vector<record> none;
    tree_ptr tree = build(none);
    EXPECT_EQ(tree.get(), nullptr);
    EXPECT_EQ(nearsplit::lookup_kdtree(tree.get(), 1, 2), nullptr);
    EXPECT_EQ(scan(none, 1, 2), nullptr);
}

TEST(Nearsplit, CoordinatesCompareExactlyWithNotANumberLast) {
    const struct {
        double a, b;
        int sign;
    } cases[] = {
        {1, 2, -1},     {2, 1, 1},       {1, 1, 0},     {0.0, -0.0, 0},  {-inf, inf, -1},
        {1e-300, 0, 1}, {nan, 1e308, 1}, {nan, inf, 1}, {-inf, nan, -1}, {nan, nan, 0},
    };
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " against " + std::to_string(c.b));
        // The other coordinate is ordered the opposite way, to show which one is compared.
        record a{}, b{};
        a.lon = c.a, a.lat = -1, b.lon = c.b, b.lat = 1;
        EXPECT_EQ(sign(nearsplit::lon_comp_func(&a, &b)), c.sign);
        a.lat = c.a, a.lon = 1, b.lat = c.b, b.lon = -1;
        EXPECT_EQ(sign(nearsplit::lat_comp_func(&a, &b)), c.sign);
    }
}

TEST(Nearest, QueryNotANumberOrInfiniteGivesFirstRecordOrRoot) {
    // Every distance is then not a number, or infinite: no record is strictly nearer than the
    // first one examined.
    const double queries[][2] = {{nan, 0},  {0, nan}, {nan, nan}, {inf, 0},
                                 {-inf, 0}, {0, inf}, {0, -inf},  {inf, -inf}};
    std::vector<record> file = records_of(example), tree_order = file;
    tree_ptr tree = build(tree_order);
    for (const auto &q : queries) {
        EXPECT_STREQ(scan(file, q[0], q[1])->name, "P");
        EXPECT_STREQ(nearsplit::lookup_kdtree(tree.get(), q[0], q[1])->name, "R");
    }
}

TEST(Nearest, EachStrategyAnswersItsCases) {
    // `tree` is nearsplit's answer where it is certain; null where several places tie and the
    // tree's choice depends on how its sort left them: its answer must then lie as near.
    const struct {
        const char *why;
        std::vector<place> places;
        double lon, lat;
        const char *scan, *tree;
    } cases[] = {
        {"same coordinates: the scan takes the earliest",
         {{"A", 1, 1}, {"B", 1, 1}},
         0,
         0,
         "A",
         nullptr},
        {"same coordinates, at the query", {{"A", 1, 1}, {"B", 1, 1}}, 1, 1, "A", nullptr},
        {"same coordinates, the other file order", {{"B", 1, 1}, {"A", 1, 1}}, 1, 1, "B", nullptr},
        {"halfway between two places", {{"A", 0, 0}, {"B", 2, 0}}, 1, 0, "A", nullptr},
        {"halfway, the other file order", {{"B", 2, 0}, {"A", 0, 0}}, 1, 0, "B", nullptr},
        {"at a record's coordinates", {{"A", 0, 0}, {"B", 5, 5}, {"C", 5, 6}}, 5, 5, "B", "B"},
        {"one record, however far", {{"A", 0, 0}}, 170, 80, "A", "A"},
        {"the first record and the tree's root have no longitude",
         {{"N", nan, 1}, {"A", 1, 1}, {"M", nan, 2}},
         1,
         1,
         "A",
         "A"},
        {"a first record without a position", {{"N", nan, nan}, {"A", 50, 50}}, 0, 0, "A", "A"},
        {"the root splits by a longitude it does not have; the nearer record lies below it",
         {{"A", 0, 0}, {"N", nan, 1}, {"M", nan, 2}},
         0,
         0,
         "A",
         "A"},
        {"a node below the root splits by a latitude it does not have, the answer to its left",
         {{"A", 0, 5},
          {"N", 1, nan},
          {"M", 2, nan},
          {"B", 3, 0},
          {"C", 4, 0},
          {"D", 5, 0},
          {"E", 6, 0}},
         0,
         5,
         "A",
         "A"},
        {"nothing has a position: the first record, and the root, answer",
         {{"N", nan, nan}},
         0,
         0,
         "N",
         "N"},
        {"longitudes do not wrap around at 180",
         {{"W", -179.5, 10}, {"E", 179.5, 10}},
         180,
         10,
         "E",
         "E"},
        {"nor at -180", {{"E", 179.5, 10}, {"W", -179.5, 10}}, -180, 10, "W", "W"},
        {"180 is far from -180", {{"F", -180, 0}, {"G", 170, 0}}, 180, 0, "G", "G"},
        {"-180 is far from 180", {{"F", 180, 0}, {"G", -170, 0}, {"H", 0, 80}}, -180, 0, "G", "G"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<record> file = records_of(c.places), tree_order = file;
        tree_ptr tree = build(tree_order);
        check_subtree(tree.get(), tree_order.data(), static_cast<int>(tree_order.size()), 0);
        const record *scanned = scan(file, c.lon, c.lat);
        EXPECT_STREQ(scanned->name, c.scan) << names_of(file);
        const record *found = nearsplit::lookup_kdtree(tree.get(), c.lon, c.lat);
        const double query[2] = {c.lon, c.lat};
        if (c.tree)
            EXPECT_STREQ(found->name, c.tree) << shape(tree.get());
        else
            EXPECT_EQ(ordered_distance(query, found), ordered_distance(query, scanned));
    }
}

// Generated places with their names kept alive for the records that point to them.
struct generated {
    std::deque<std::string> names;
    std::vector<record> rs;
    void add(double lon, double lat) {
        names.push_back("p" + std::to_string(names.size()));
        record r{};
        r.name = names.back().c_str();
        r.lon = lon;
        r.lat = lat;
        rs.push_back(r);
    }
};

enum class layout { uniform, clustered, grid, with_nan };

generated generate(layout kind, int n, std::mt19937_64 &rng) {
    std::uniform_real_distribution<double> lon(-180, 180), lat(-90, 90), unit(0, 1);
    std::normal_distribution<double> spread(0, 0.5);
    std::uniform_int_distribution<int> cell(-5, 5);
    const double centres[][2] = {{10, 50}, {10.5, 50.2}, {-70, -30}, {139, 35}, {0, 0}};
    generated g;
    for (int i = 0; i < n; ++i) {
        switch (kind) {
            case layout::uniform:
                g.add(lon(rng), lat(rng));
                break;
            case layout::clustered: {
                const double *c = centres[i % 5];
                g.add(c[0] + spread(rng), c[1] + spread(rng));
                break;
            }
            case layout::grid:  // few distinct coordinates: duplicates and ties everywhere
                g.add(cell(rng), cell(rng));
                break;
            case layout::with_nan: {
                double u = unit(rng);
                g.add(u < 0.1 ? nan : lon(rng), u > 0.05 && u < 0.15 ? nan : lat(rng));
                break;
            }
        }
    }
    return g;
}

TEST(Nearest, TreeFindsAPlaceAsNearAsTheScanOverGeneratedPlaces) {
    std::mt19937_64 rng(20240611);
    for (layout kind : {layout::uniform, layout::clustered, layout::grid, layout::with_nan}) {
        SCOPED_TRACE("layout " + std::to_string(static_cast<int>(kind)));
        generated g = generate(kind, 3000, rng);
        std::vector<record> file = g.rs, tree_order = g.rs;
        tree_ptr tree = build(tree_order);
        const int n = static_cast<int>(tree_order.size());
        EXPECT_EQ(check_subtree(tree.get(), tree_order.data(), n, 0),
                  static_cast<int>(std::floor(std::log2(n))) + 1);
        // The reordered array holds the same records.
        auto by_name = [](const record &a, const record &b) { return a.name < b.name; };
        std::vector<record> a = file, b = tree_order;
        std::sort(a.begin(), a.end(), by_name);
        std::sort(b.begin(), b.end(), by_name);
        for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i].name, b[i].name);

        std::uniform_real_distribution<double> lon(-200, 200), lat(-100, 100);
        std::uniform_int_distribution<size_t> pick(0, file.size() - 1);
        std::uniform_int_distribution<int> cell(-6, 6);
        for (int i = 0; i < 600; ++i) {
            double query[2];
            switch (i % 3) {
                case 0:  // anywhere
                    query[0] = lon(rng), query[1] = lat(rng);
                    break;
                case 1: {  // at a record, or on the split lines of two records
                    const record &r = file[pick(rng)];
                    query[0] = r.lon, query[1] = i % 2 ? r.lat : file[pick(rng)].lat;
                    break;
                }
                default:  // on the grid's lines, or halfway between them
                    query[0] = cell(rng) * 0.5, query[1] = cell(rng) * 0.5;
                    break;
            }
            if (std::isnan(query[0])) query[0] = 1;
            if (std::isnan(query[1])) query[1] = 1;
            const record *scanned = scan(file, query[0], query[1]);
            const record *found = nearsplit::lookup_kdtree(tree.get(), query[0], query[1]);
            ASSERT_EQ(ordered_distance(query, found), ordered_distance(query, scanned))
                << "query (" << query[0] << ", " << query[1] << "): " << found->name << " / "
                << scanned->name;
            const record *first = nullptr;
            double first_d = 0;
            preorder_nearest(tree.get(), query, &first, &first_d);
            ASSERT_EQ(found, first) << "not the first in pre-order at the smallest distance";
        }
    }
}

TEST(NearestPrograms, AnswerTheWorkedExampleAsProcesses) {
    temp_dir dir;
    // File order T S R Q P: S comes before R, so nearscan answers their tie with S.
    const std::string places = dir.write(
        "places.tsv", place_file({place_line("T", "5", "4", "3"), place_line("S", "4", "3", "-1"),
                                  place_line("R", "3", "2", "2"), place_line("Q", "2", "1", "5"),
                                  place_line("P", "1", "0", "0")}));
    const std::string empty = dir.write("empty.tsv", place_file({}));
    const std::string queries = "3.5 0\n-0.5\t4\n2.5 0.5\n180 10";
    const std::vector<std::string> common = {
        "(3.500000,0.000000): S (3.000000,-1.000000)",
        "(-0.500000,4.000000): Q (1.000000,5.000000)",
        "",
        "(180.000000,10.000000): T (4.000000,3.000000)",
    };
    const struct {
        const char *program, *tie;
    } programs[] = {{"nearscan", "(2.500000,0.500000): S (3.000000,-1.000000)"},
                    {"nearsplit", "(2.500000,0.500000): R (2.000000,2.000000)"}};
    for (const auto &p : programs) {
        SCOPED_TRACE(p.program);
        run_result run = run_program(program_path(p.program), {places}, queries);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        std::vector<std::string> expected = common;
        expected[2] = p.tie;
        EXPECT_EQ(result_lines(run.out), expected);

        run_result none = run_program(program_path(p.program), {empty}, "1 2\n");
        EXPECT_EQ(none.status, 0);
        EXPECT_EQ(result_lines(none.out),
                  std::vector<std::string>{"(1.000000,2.000000): not found"});
    }
}

}  // namespace
