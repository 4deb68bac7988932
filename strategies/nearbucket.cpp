// nearbucket: nearest-place queries answered from a k-d tree of buckets. Each node holds the
// tight bounding box of the places below it; a node of more than bucket_size distinct places is
// cut across the wider side of its box at the box's middle. The places' coordinates are copied
// once, into one array in the order of the leaves: each leaf's longitudes, then its latitudes,
// side by side, so that a lookup reads a leaf as one stretch of memory and no record. Places at
// exactly the same position are kept once, as their first record in the file.
//
// A query walks the tree depth first, the nearer child box first, and skips a box that lies no
// nearer than the best place found. Places are ranked by squared_euclidean, the sum under
// calc_euclidean's root, and a box by the same sum taken to its nearest point, so that the
// bound is exact: every place in the box is at least that far, with no margin needed.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>

#include "alloc_or_exit.h"
#include "coord_query.h"
#include "euclidean_distance.h"
#include "strategy_hooks.h"

namespace nearbucket {

// Called for every node a search visits, with the places it measures there (0 at an inner
// node): the benchmarks count nodes and places per query through it.
void (*visit_hook)(uint32_t places) = nullptr;
namespace {

// The most distinct places a leaf holds: a query then reads one or two leaves of adjacent
// coordinates, and the tree has about one node for every sixteen places.
constexpr uint32_t bucket_size = 32;

// The smallest box that holds a set of places.
struct box {
    double lon_low = std::numeric_limits<double>::infinity();
    double lat_low = std::numeric_limits<double>::infinity();
    double lon_high = -std::numeric_limits<double>::infinity();
    double lat_high = -std::numeric_limits<double>::infinity();

    void take(double lon, double lat) {
        lon_low = std::min(lon_low, lon);
        lon_high = std::max(lon_high, lon);
        lat_low = std::min(lat_low, lat);
        lat_high = std::max(lat_high, lat);
    }
    void take(const box &b) {
        lon_low = std::min(lon_low, b.lon_low);
        lon_high = std::max(lon_high, b.lon_high);
        lat_low = std::min(lat_low, b.lat_low);
        lat_high = std::max(lat_high, b.lat_high);
    }
};

// A node of the tree, in pre-order: an inner node's first child follows it.
struct node {
    box bounds;      // the tight box of the places below
    uint32_t first;  // a leaf: its first place; an inner node: the index of its second child
    uint32_t count;  // a leaf: its places, 1 or more; an inner node: 0
};

bool has_position(const record &r) { return std::isfinite(r.lon) && std::isfinite(r.lat); }

// The squared distance from the query to the nearest point of the box, by squared_euclidean.
// The nearest point takes each query coordinate clamped to the box; a place in the box differs
// from the query by no less on either axis, and rounding keeps that order, so no place in the
// box has a smaller squared distance.
double squared_gap(const box &b, const double query[2]) {
    const double nearest[2] = {std::min(std::max(query[0], b.lon_low), b.lon_high),
                               std::min(std::max(query[1], b.lat_low), b.lat_high)};
    return squared_euclidean(query, nearest);
}

}  // namespace

struct bucket_data {
    record *rs;       // the driver's records, borrowed
    int n;            // their count
    uint32_t places;  // the distinct positions kept
    // Owned: two coordinates a place. Leaf by leaf, a leaf of c places from place f holding its
    // longitudes at 2f to 2f + c - 1 and its latitudes after them.
    double *coords;
    uint32_t *rec;  // owned: the index in rs of each place's first record in the file
    node *nodes;    // owned, in pre-order; null when no place has a position
};

namespace {

// The build's state: the arrays being ordered, the nodes written so far, and where the next
// leaf's places go. While places are ordered, place i's longitude and latitude are coords[2i]
// and coords[2i + 1]. Leaves are finished left to right and each keeps only its distinct
// places, laid out as a leaf is, so the kept places move down to `kept`, never above places
// still to be ordered.
struct builder {
    bucket_data *t;
    node *nodes;
    uint32_t node_count = 0;
    uint32_t node_room = 0;
    uint32_t kept = 0;

    uint32_t add_node() {
        if (node_count == node_room) {
            // Grown by half, in size_t so that the growth cannot wrap; indices stay below 2^32,
            // as a tree of p places has fewer than 2p nodes.
            const uint32_t room = uint32_t(
                std::min<size_t>(node_room < 64 ? 64 : size_t(node_room) * 3 / 2, UINT32_MAX));
            void *grown = realloc(nodes, sizeof(node) * room);
            if (!grown) exit_out_of_memory();
            nodes = static_cast<node *>(grown);
            node_room = room;
        }
        return node_count++;
    }

    double lon(uint32_t i) const { return t->coords[2 * size_t(i)]; }
    double lat(uint32_t i) const { return t->coords[2 * size_t(i) + 1]; }

    void swap_places(uint32_t i, uint32_t j) {
        std::swap(t->coords[2 * size_t(i)], t->coords[2 * size_t(j)]);
        std::swap(t->coords[2 * size_t(i) + 1], t->coords[2 * size_t(j) + 1]);
        std::swap(t->rec[i], t->rec[j]);
    }

    box bounds_of(uint32_t from, uint32_t to) const {
        box b;
        for (uint32_t i = from; i < to; ++i) b.take(lon(i), lat(i));
        return b;
    }

    // Keeps each distinct position of places from..to-1 once, with the earliest record, at
    // `kept` onwards, laid out as a leaf; returns how many it kept.
    uint32_t keep_distinct(uint32_t from, uint32_t to, bool one_position) {
        double lons[bucket_size], lats[bucket_size];
        uint32_t recs[bucket_size];
        uint32_t count = 0;
        if (one_position) {
            uint32_t earliest = t->rec[from];
            for (uint32_t i = from + 1; i < to; ++i) earliest = std::min(earliest, t->rec[i]);
            lons[0] = lon(from);
            lats[0] = lat(from);
            recs[count++] = earliest;
        } else {
            for (uint32_t i = from; i < to; ++i) {
                uint32_t j = 0;
                while (j < count && !(lons[j] == lon(i) && lats[j] == lat(i))) ++j;
                if (j < count) {
                    recs[j] = std::min(recs[j], t->rec[i]);
                } else {
                    lons[count] = lon(i);
                    lats[count] = lat(i);
                    recs[count++] = t->rec[i];
                }
            }
        }
        double *block = t->coords + 2 * size_t(kept);
        std::copy(lons, lons + count, block);
        std::copy(lats, lats + count, block + count);
        std::copy(recs, recs + count, t->rec + kept);
        kept += count;
        return count;
    }

    // Moves places from..to-1 whose coordinate on the axis is below `cut` before the others;
    // returns where the others begin, with each side's box and how many equal `cut`.
    uint32_t split_below(uint32_t from, uint32_t to, int axis, double cut, box *below, box *rest,
                         uint32_t *equal) {
        const double *on = t->coords + axis;  // on[2i]: place i's coordinate on the axis
        uint32_t i = from, j = to;
        *equal = 0;
        while (true) {
            while (i < j && on[2 * size_t(i)] < cut) {
                below->take(lon(i), lat(i));
                ++i;
            }
            while (i < j && !(on[2 * size_t(j - 1)] < cut)) {
                --j;
                *equal += on[2 * size_t(j)] == cut;
                rest->take(lon(j), lat(j));
            }
            if (i == j) return i;
            swap_places(i, j - 1);
        }
    }

    // Moves places from..to-1 whose coordinate on the axis equals `cut` before the others.
    uint32_t split_equal(uint32_t from, uint32_t to, int axis, double cut) {
        const double *on = t->coords + axis;
        uint32_t at = from;
        for (uint32_t i = from; i < to; ++i)
            if (on[2 * size_t(i)] == cut) swap_places(i, at++);
        return at;
    }

    // Builds the subtree of places from..to-1, whose tight box is `bounds`, and returns its
    // node.
    uint32_t build(uint32_t from, uint32_t to, const box &bounds) {
        const uint32_t at = add_node();
        const bool one_position =
            bounds.lon_low == bounds.lon_high && bounds.lat_low == bounds.lat_high;
        if (to - from <= bucket_size || one_position) {
            const uint32_t first = kept;
            const uint32_t count = keep_distinct(from, to, one_position);
            nodes[at] = {bounds, first, count};
            return at;
        }
        // The wider side (a width too large for a double is infinite, and wider than any
        // other; where both are, either has width), cut at its middle, taken by halves so that
        // it cannot overflow. Rounding may put the middle on an end of the side, which the
        // choice of split below allows for.
        const bool by_lon = bounds.lon_high - bounds.lon_low >= bounds.lat_high - bounds.lat_low;
        const int axis = by_lon ? 0 : 1;
        const double low = by_lon ? bounds.lon_low : bounds.lat_low;
        const double high = by_lon ? bounds.lon_high : bounds.lat_high;
        const double cut = std::clamp(low * 0.5 + high * 0.5, low, high);

        box below, rest;
        uint32_t equal = 0;
        const uint32_t lim1 = split_below(from, to, axis, cut, &below, &rest, &equal);
        const uint32_t lim2 = lim1 + equal;
        // The split falls before or after the places on the cut, never among them, so that
        // places at one position stay together and meet in one leaf: of the two, the one
        // nearer the middle of the range that leaves places on both sides. The side has width,
        // so one of them does: its lowest place lies on or below the cut, its highest above or
        // on it, and not both on it.
        const uint32_t half = from + (to - from) / 2;
        uint32_t split;
        if (lim1 == from)
            split = lim2;
        else if (lim2 == to || lim1 >= half)
            split = lim1;
        else if (lim2 <= half)
            split = lim2;
        else
            split = half - lim1 <= lim2 - half ? lim1 : lim2;
        box first_box = below, second_box = rest;
        if (split != lim1) {
            split_equal(lim1, to, axis, cut);
            first_box = bounds_of(from, split);
            second_box = bounds_of(split, to);
        }
        build(from, split, first_box);
        const uint32_t second = build(split, to, second_box);
        // Two leaves whose distinct places fit in one (places repeated many times are split
        // by their count before they are collapsed) become one, their places already side by
        // side: the last two nodes written give way to it.
        const node &left = nodes[at + 1], &right = nodes[second];
        if (left.count != 0 && right.count != 0 && left.count + right.count <= bucket_size) {
            // Longitudes of both, then latitudes of both: the left's latitudes and the right's
            // longitudes change places.
            double *block = t->coords + 2 * size_t(left.first);
            std::rotate(block + left.count, block + 2 * left.count,
                        block + 2 * left.count + right.count);
            nodes[at] = {bounds, left.first, left.count + right.count};
            node_count = at + 1;
            return at;
        }
        nodes[at] = {bounds, second, 0};
        return at;
    }
};

// The search of one query: the best squared distance met and its place.
struct search {
    const bucket_data *t;
    double query[2];
    double best = std::numeric_limits<double>::infinity();
    uint32_t nearest = UINT32_MAX;

    // Each place of a leaf, with no branch on its distance: where the best changes within a
    // leaf cannot be foretold. Only a strictly nearer place replaces the best: one place
    // stands for all that tie.
    void scan_leaf(uint32_t first, uint32_t count) {
        const double *lon = t->coords + 2 * size_t(first), *lat = lon + count;
        double least = best;
        uint32_t at = nearest;
        for (uint32_t i = 0; i < count; ++i) {
            const double point[2] = {lon[i], lat[i]};
            const double d = squared_euclidean(query, point);
            const bool nearer = d < least;
            least = nearer ? d : least;
            at = nearer ? first + i : at;
        }
        best = least;
        nearest = at;
    }

    void visit(uint32_t at) {
        const node &nd = t->nodes[at];
        STRATEGY_HOOK(visit_hook, nd.count);
        if (nd.count != 0) {
            scan_leaf(nd.first, nd.count);
            return;
        }
        // The nearer child first. Which one it is cannot be foretold either, so its gap and the
        // other's are taken with min and max rather than through a branch.
        const uint32_t first = at + 1, second = nd.first;
        const double first_gap = squared_gap(t->nodes[first].bounds, query);
        const double second_gap = squared_gap(t->nodes[second].bounds, query);
        const bool flip = second_gap < first_gap;
        const uint32_t near = flip ? second : first, far = flip ? first : second;
        const double near_gap = std::min(first_gap, second_gap);
        const double far_gap = std::max(first_gap, second_gap);
        if (near_gap < best) visit(near);
        if (far_gap < best) visit(far);
    }
};

}  // namespace

bucket_data *mk_buckets(record *rs, int n) {
    bucket_data *t = static_cast<bucket_data *>(alloc_or_exit(sizeof(bucket_data)));
    *t = {rs, n, 0, nullptr, nullptr, nullptr};
    uint32_t positioned = 0;
    for (int i = 0; i < n; ++i) positioned += has_position(rs[i]);
    if (positioned == 0) return t;

    t->coords = static_cast<double *>(alloc_or_exit(2 * sizeof(double) * positioned));
    t->rec = static_cast<uint32_t *>(alloc_or_exit(sizeof(uint32_t) * positioned));
    box all;
    for (uint32_t i = 0, at = 0; at < positioned; ++i) {
        if (!has_position(rs[i])) continue;
        t->coords[2 * size_t(at)] = rs[i].lon;
        t->coords[2 * size_t(at) + 1] = rs[i].lat;
        t->rec[at++] = i;
        all.take(rs[i].lon, rs[i].lat);
    }
    builder b{t, nullptr};
    b.build(0, positioned, all);
    t->places = b.kept;
    t->nodes = b.nodes;
    // The places that repeated a position leave room at the ends of the arrays, returned here;
    // shrinking in place cannot fail in a way that loses the contents.
    if (b.kept < positioned) {
        if (void *p = realloc(t->coords, 2 * sizeof(double) * b.kept))
            t->coords = static_cast<double *>(p);
        if (void *p = realloc(t->rec, sizeof(uint32_t) * b.kept))
            t->rec = static_cast<uint32_t *>(p);
    }
    if (void *p = realloc(t->nodes, sizeof(node) * b.node_count)) t->nodes = static_cast<node *>(p);
    return t;
}

void free_buckets(bucket_data *t) {
    if (!t) return;
    free(t->coords);
    free(t->rec);
    free(t->nodes);
    free(t);
}

const record *lookup_buckets(const bucket_data *t, double lon, double lat) {
    if (t->n == 0) return nullptr;
    // A query that is no point is at no finite distance from any place, and neither is any
    // query when no place has a position: every place is then as far as the first one.
    if (!std::isfinite(lon) || !std::isfinite(lat) || !t->nodes) return &t->rs[0];
    search s{t, {lon, lat}};
    s.visit(0);
    // Nothing at a finite distance (a query so far out that every square overflows): every
    // place is infinitely far.
    return s.nearest == UINT32_MAX ? &t->rs[0] : &t->rs[t->rec[s.nearest]];
}

// The lookup answers a place at the smallest calc_euclidean distance, any one of several
// positions that tie, and for a position shared by several records the first of them in the
// file; the first record where no place lies at a finite distance (no place has a position, or
// the query is no point); null when there is no record.
extern const coord_query::trio trio =
    coord_query::trio_of<mk_buckets, free_buckets, lookup_buckets>;

}  // namespace nearbucket
