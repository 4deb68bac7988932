// nearsplit's build and descent against the plain build and the plain descent of
// docs/design.md. The build, which sorts with std::sort, must leave the records in the order that
// sorting every sub-range with qsort leaves them and build the same tree, wherever the order is
// unique (no two coordinates equal on an axis); with ties, the tree's invariants are checked
// with the other nearest-place tests. The descent, which is iterative and skips square roots that
// cannot matter, must examine the same nodes in the same order as the plain descent and
// return the same record, ties and coordinates that are not numbers included. Both oracles are in
// nearsplit_oracles.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "nearsplit.h"
#include "nearsplit_oracles.h"

namespace {

using nearsplit::node;

const double nan = std::numeric_limits<double>::quiet_NaN();

using tree_ptr = std::unique_ptr<node, decltype(&nearsplit::free_kdtree)>;

// Compares the trees node by node; the plain build's records lie in `plain_array`, the tree's
// at the same positions of `array`.
void expect_same_tree(const node *tree, const node *expected, const record *array,
                      const record *plain_array) {
    ASSERT_EQ(tree == nullptr, expected == nullptr);
    if (!tree) return;
    EXPECT_EQ(tree->record - array, expected->record - plain_array);
    EXPECT_EQ(tree->axis, expected->axis);
    EXPECT_EQ(std::memcmp(&tree->point[0], &tree->record->lon, sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(&tree->point[1], &tree->record->lat, sizeof(double)), 0);
    expect_same_tree(tree->left, expected->left, array, plain_array);
    expect_same_tree(tree->right, expected->right, array, plain_array);
}

TEST(NearsplitPaths, BuildOrdersRecordsAndBuildsTheTreeAsQsortingEverySubRangeDoes) {
    std::mt19937_64 rng(11);
    for (int n : {1, 2, 3, 5, 16, 17, 100, 1000, 5000}) {
        // Distinct longitudes and distinct latitudes, each in a shuffled order.
        std::vector<int> lons(static_cast<size_t>(n)), lats(static_cast<size_t>(n));
        std::iota(lons.begin(), lons.end(), -n / 2);
        std::iota(lats.begin(), lats.end(), -n / 3);
        std::shuffle(lons.begin(), lons.end(), rng);
        std::shuffle(lats.begin(), lats.end(), rng);
        std::vector<record> places(static_cast<size_t>(n));
        for (size_t i = 0; i < places.size(); ++i) {
            places[i] = record{};
            places[i].osm_id = static_cast<int64_t>(i);
            places[i].lon = lons[i] * 0.5;
            places[i].lat = lats[i] * 0.25;
        }
        std::vector<record> expected_order = places, order = places;
        tree_ptr expected(nearsplit::plain_build(expected_order.data(), 0, n),
                          nearsplit::free_kdtree);
        tree_ptr tree(nearsplit::mk_kdtree(order.data(), n), nearsplit::free_kdtree);
        for (size_t i = 0; i < places.size(); ++i)
            EXPECT_EQ(order[i].osm_id, expected_order[i].osm_id) << i;
        expect_same_tree(tree.get(), expected.get(), order.data(), expected_order.data());
        if (HasFailure()) return;
    }
}

std::vector<const record *> examined_by_lookup;

// Places on a coarse grid, so that equal coordinates and equal distances abound, with a few
// coordinates that are not numbers.
std::vector<record> grid_places(int n, std::mt19937_64 &rng) {
    std::uniform_int_distribution<int> cell(-6, 6), rare(0, 40);
    std::vector<record> rs(static_cast<size_t>(n));
    for (record &r : rs) {
        r = record{};
        r.lon = rare(rng) == 0 ? nan : cell(rng) * 0.5;
        r.lat = rare(rng) == 0 ? nan : cell(rng) * 0.25;
    }
    return rs;
}

TEST(NearsplitPaths, DescentExaminesAndAnswersAsThePlainDescentDoes) {
    std::mt19937_64 rng(12);
    std::uniform_int_distribution<int> cell(-14, 14), kind(0, 9);
    std::uniform_real_distribution<double> anywhere(-5, 5);
    for (int n : {1, 2, 7, 64, 3000}) {
        std::vector<record> places = grid_places(n, rng);
        node *tree = nearsplit::mk_kdtree(places.data(), n);
        nearsplit::examine_hook = [](const node *t) { examined_by_lookup.push_back(t->record); };
        for (int q = 0; q < 2000; ++q) {
            // Grid points and half-steps between them (ties), anywhere, far away, not numbers.
            double query[2];
            switch (kind(rng)) {
                case 0:
                    query[0] = nan;
                    query[1] = cell(rng) * 0.125;
                    break;
                case 1:
                    query[0] = 1e6;
                    query[1] = -1e6;
                    break;
                case 2:
                case 3:
                    query[0] = anywhere(rng);
                    query[1] = anywhere(rng);
                    break;
                default:
                    query[0] = cell(rng) * 0.25;
                    query[1] = cell(rng) * 0.125;
            }
            examined_by_lookup.clear();
            const record *answer = nearsplit::lookup_kdtree(tree, query[0], query[1]);

            std::vector<const record *> examined;
            const nearsplit::search_result plain = nearsplit::plain_descent(
                tree, query[0], query[1], [&](const node *t) { examined.push_back(t->record); });
            ASSERT_EQ(answer, plain.closest)
                << "query (" << query[0] << ", " << query[1] << ") over " << n << " places";
            ASSERT_EQ(examined_by_lookup, examined);
            EXPECT_EQ(nearsplit::closest_point, plain.closest);
            EXPECT_EQ(
                std::memcmp(&nearsplit::closest_point_distance, &plain.distance, sizeof(double)),
                0);
        }
        nearsplit::examine_hook = nullptr;
        nearsplit::free_kdtree(tree);
    }
}

}  // namespace
