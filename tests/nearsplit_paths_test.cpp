// nearsplit's build and descent against the same algorithms written straight from their
// description: the build sorts every sub-range of whole records with std::sort, and the
// descent recurses with the search state in two variables. The program's forms must leave the
// records in the same order, build the same tree, and (for the descent, which is iterative and
// skips square roots that cannot matter) examine the same nodes in the same order and return
// the same record, ties and coordinates that are not numbers included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "euclidean_distance.h"
#include "nearsplit.h"

namespace {

using nearsplit::node;

const double nan = std::numeric_limits<double>::quiet_NaN();

// The build as described: each sub-range of whole records sorted along its axis.
struct reference_node {
    const record *place;
    int axis;
    std::unique_ptr<reference_node> left, right;
};

std::unique_ptr<reference_node> reference_build(record *points, int depth, int n) {
    const int axis = depth % 2;
    auto comp = axis == 0 ? nearsplit::lon_comp_func : nearsplit::lat_comp_func;
    std::sort(points, points + n,
              [comp](const record &a, const record &b) { return comp(&a, &b) < 0; });
    auto tree = std::make_unique<reference_node>();
    tree->place = points + n / 2;
    tree->axis = axis;
    if (n / 2 >= 1) tree->left = reference_build(points, depth + 1, n / 2);
    if (n / 2 < n - 1) tree->right = reference_build(points + n / 2 + 1, depth + 1, n - n / 2 - 1);
    return tree;
}

// The descent as described, recording the records it examines.
struct reference_search {
    const double *query;
    const record *closest;
    double distance;
    std::vector<const record *> examined;

    void descend(const node *tree) {
        if (!tree) return;
        examined.push_back(tree->record);
        double dist = calc_euclidean(query, tree->point);
        if (distance > dist) {
            closest = tree->record;
            distance = dist;
        }
        double diff = tree->point[tree->axis] - query[tree->axis];
        if (!(diff < 0) || distance > std::fabs(diff)) descend(tree->left);
        if (diff <= 0 || std::fabs(diff) < distance) descend(tree->right);
    }
};

std::vector<const record *> examined_by_lookup;

// Places on a coarse grid, so that equal coordinates and equal distances abound, with a few
// coordinates that are not numbers. Names are unique, so records can be told apart.
std::vector<record> grid_places(int n, std::mt19937_64 &rng, std::vector<std::string> &names) {
    std::uniform_int_distribution<int> cell(-6, 6), rare(0, 40);
    std::vector<record> rs(static_cast<size_t>(n));
    names.resize(rs.size());
    for (size_t i = 0; i < rs.size(); ++i) {
        names[i] = "P" + std::to_string(i);
        rs[i] = record{};
        rs[i].name = names[i].c_str();
        rs[i].lon = rare(rng) == 0 ? nan : cell(rng) * 0.5;
        rs[i].lat = rare(rng) == 0 ? nan : cell(rng) * 0.25;
    }
    return rs;
}

void expect_same_tree(const node *tree, const reference_node *expected) {
    ASSERT_EQ(tree == nullptr, expected == nullptr);
    if (!tree) return;
    EXPECT_EQ(tree->record, expected->place);
    EXPECT_EQ(tree->axis, expected->axis);
    EXPECT_EQ(std::memcmp(&tree->point[0], &expected->place->lon, sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(&tree->point[1], &expected->place->lat, sizeof(double)), 0);
    expect_same_tree(tree->left, expected->left.get());
    expect_same_tree(tree->right, expected->right.get());
}

TEST(NearsplitPaths, BuildLeavesRecordsAndTreeAsSortingWholeRecordsDoes) {
    std::mt19937_64 rng(11);
    for (int n : {1, 2, 3, 5, 16, 17, 100, 1000, 5000}) {
        std::vector<std::string> names;
        std::vector<record> places = grid_places(n, rng, names);
        std::vector<record> expected_order = places;
        auto expected = reference_build(expected_order.data(), 0, n);
        // The reference's nodes point into its own copy; compare positions, not addresses.
        std::vector<record> order = places;
        node *tree = nearsplit::mk_kdtree(order.data(), n);
        for (size_t i = 0; i < order.size(); ++i)
            EXPECT_STREQ(order[i].name, expected_order[i].name) << i;
        // Rebase the reference onto the tree's array, then compare node by node.
        std::vector<reference_node *> stack = {expected.get()};
        while (!stack.empty()) {
            reference_node *r = stack.back();
            stack.pop_back();
            r->place = order.data() + (r->place - expected_order.data());
            if (r->left) stack.push_back(r->left.get());
            if (r->right) stack.push_back(r->right.get());
        }
        expect_same_tree(tree, expected.get());
        nearsplit::free_kdtree(tree);
        if (HasFailure()) return;
    }
}

TEST(NearsplitPaths, DescentExaminesAndAnswersAsTheDescriptionDoes) {
    std::mt19937_64 rng(12);
    std::uniform_int_distribution<int> cell(-14, 14), kind(0, 9);
    std::uniform_real_distribution<double> anywhere(-5, 5);
    for (int n : {1, 2, 7, 64, 3000}) {
        std::vector<std::string> names;
        std::vector<record> places = grid_places(n, rng, names);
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

            double start = calc_euclidean(query, tree->point);
            reference_search reference{
                query, tree->record, std::isnan(start) ? INFINITY : start, {}};
            reference.descend(tree);
            ASSERT_EQ(answer, reference.closest)
                << "query (" << query[0] << ", " << query[1] << ") over " << n << " places";
            ASSERT_EQ(examined_by_lookup, reference.examined);
            EXPECT_EQ(nearsplit::closest_point, reference.closest);
            EXPECT_EQ(std::memcmp(&nearsplit::closest_point_distance, &reference.distance,
                                  sizeof(double)),
                      0);
        }
        nearsplit::examine_hook = nullptr;
        nearsplit::free_kdtree(tree);
    }
}

}  // namespace
