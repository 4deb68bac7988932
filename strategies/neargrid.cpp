// neargrid: nearest-place queries answered from a uniform grid over the places' extent. The
// places with a numeric position are bucketed by cell into one array (a counting sort, file
// order kept inside a cell); a query searches the rings of cells around its own cell, outward,
// until no cell left can hold a place nearer than the best one found.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "alloc_or_exit.h"
#include "coord_query.h"
#include "euclidean_distance.h"

namespace neargrid {
namespace {

// Places per cell that the grid aims at: a query then reads its own cell and the eight around
// it, about eighteen places, and rarely needs a second ring.
constexpr double places_per_cell = 2.0;

// A place as the grid stores it: its coordinates, copied once, so that a lookup reads no record.
struct grid_entry {
    double lon;
    double lat;
    const record *r;  // inside the driver's array
};

// One axis of the grid. A value v belongs to the cell k with edges[k] <= v < edges[k + 1] (the
// last cell also holds edges[cells]); because the edges themselves decide, and not a rounded
// division, every stored coordinate lies between its cell's two edges exactly, which is what
// makes the distance bounds below safe.
struct grid_axis {
    double *edges;    // owned: cells + 1 values, nondecreasing, from the least to the largest
    int cells;        // 1 or more
    double low_half;  // edges[0] / 2
    double scale;     // cells / (half the extent), 0 for an extent of 0: the cell estimate
};

// The smallest and largest finite coordinate of the positioned places on one axis.
struct extent {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
};

bool has_position(const record &r) { return std::isfinite(r.lon) && std::isfinite(r.lat); }

// Halves are used wherever the extent's width is needed: (high - low) overflows for a file
// with places near both ends of the double range, half of it never does.
double half_width(const extent &e) { return e.high * 0.5 - e.low * 0.5; }

void make_axis(grid_axis *axis, const extent &e, int cells) {
    axis->cells = cells;
    axis->edges = static_cast<double *>(alloc_or_exit(sizeof(double) * (size_t(cells) + 1)));
    axis->edges[0] = e.low;
    for (int k = 1; k < cells; ++k) {
        const double t = double(k) / cells;
        // Interpolated rather than low + k * width, for the same overflow; rounding may break
        // the order by an ulp, which the clamp restores.
        const double edge = e.low * (1 - t) + e.high * t;
        axis->edges[k] = std::clamp(edge, axis->edges[k - 1], e.high);
    }
    axis->edges[cells] = e.high;
    axis->low_half = e.low * 0.5;
    const double half = half_width(e);
    axis->scale = half > 0 ? cells / half : 0;
}

// The cell of `v` along the axis: the estimate from the scale, then set right by the edges.
// Values outside the extent go to the nearest end cell.
int cell_of(const grid_axis &axis, double v) {
    const double t = (v * 0.5 - axis.low_half) * axis.scale;
    int k = t >= 1 ? (t < axis.cells ? int(t) : axis.cells - 1) : 0;
    while (k > 0 && v < axis.edges[k]) --k;
    while (k < axis.cells - 1 && v >= axis.edges[k + 1]) ++k;
    return k;
}

// How far `v` lies outside cell k along the axis, 0 inside it. Never more than the same
// difference taken to any coordinate inside the cell, since rounding keeps the order of
// differences from one value.
double gap(const grid_axis &axis, int k, double v) {
    if (v < axis.edges[k]) return axis.edges[k] - v;
    if (v > axis.edges[k + 1]) return v - axis.edges[k + 1];
    return 0;
}

// True when no place at least `lower` away can be strictly nearer than `best`. The bounds are
// taken with the distance's own operations, so they hold exactly where pow squares exactly; the
// margin of one part in 10^9 covers a pow that rounds its square by an ulp.
bool cannot_beat(double lower, double best) { return lower * (1 - 1e-9) >= best; }

}  // namespace

struct grid_data {
    record *rs;           // the driver's records, borrowed
    int n;                // their count
    int positioned;       // how many have a numeric, finite position: the entries
    grid_axis x;          // longitude
    grid_axis y;          // latitude
    uint32_t *offsets;    // owned: x.cells * y.cells + 1; cell c's entries are
                          // entries[offsets[c]] to entries[offsets[c + 1] - 1]
    grid_entry *entries;  // owned: the positioned places, by cell (row-major), then file order
};

grid_data *mk_grid(record *rs, int n) {
    grid_data *g = static_cast<grid_data *>(alloc_or_exit(sizeof(grid_data)));
    g->rs = rs;
    g->n = n;
    g->positioned = 0;
    extent ex, ey;
    for (int i = 0; i < n; ++i) {
        if (!has_position(rs[i])) continue;
        ++g->positioned;
        ex.low = std::min(ex.low, rs[i].lon);
        ex.high = std::max(ex.high, rs[i].lon);
        ey.low = std::min(ey.low, rs[i].lat);
        ey.high = std::max(ey.high, rs[i].lat);
    }
    if (g->positioned == 0) ex = ey = extent{0, 0};

    // The cell count from the place count; the columns and rows shared out so that cells are
    // about square over the extent, all of them along one axis when the other has no width.
    const double target = std::max(1.0, std::floor(g->positioned / places_per_cell));
    const double wx = half_width(ex), wy = half_width(ey);
    double cols = 1, rows = 1;
    if (wx > 0 && wy > 0) {
        cols = std::clamp(std::round(std::sqrt(target * (wx / wy))), 1.0, target);
        rows = std::clamp(std::floor(target / cols), 1.0, target);
    } else if (wx > 0) {
        cols = target;
    } else if (wy > 0) {
        rows = target;
    }
    make_axis(&g->x, ex, int(cols));
    make_axis(&g->y, ey, int(rows));

    // Counting sort by cell: counts, starts, then each place at its cell's next free entry.
    const size_t cells = size_t(g->x.cells) * size_t(g->y.cells);
    g->offsets = static_cast<uint32_t *>(alloc_or_exit(sizeof(uint32_t) * (cells + 1)));
    std::fill(g->offsets, g->offsets + cells + 1, 0u);
    g->entries = static_cast<grid_entry *>(
        alloc_or_exit(sizeof(grid_entry) * size_t(std::max(g->positioned, 1))));
    uint32_t *cell = static_cast<uint32_t *>(
        alloc_or_exit(sizeof(uint32_t) * size_t(std::max(g->positioned, 1))));
    for (int i = 0, at = 0; i < n; ++i) {
        if (!has_position(rs[i])) continue;
        const size_t c = size_t(cell_of(g->y, rs[i].lat)) * size_t(g->x.cells) +
                         size_t(cell_of(g->x, rs[i].lon));
        cell[at++] = uint32_t(c);
        ++g->offsets[c + 1];
    }
    for (size_t c = 0; c < cells; ++c) g->offsets[c + 1] += g->offsets[c];
    for (int i = 0, at = 0; i < n; ++i) {
        if (!has_position(rs[i])) continue;
        g->entries[g->offsets[cell[at++]]++] = {rs[i].lon, rs[i].lat, &rs[i]};
    }
    free(cell);
    // Each start moved on to its cell's end, the next cell's start: shifted back by one cell.
    for (size_t c = cells; c > 0; --c) g->offsets[c] = g->offsets[c - 1];
    g->offsets[0] = 0;
    return g;
}

void free_grid(grid_data *g) {
    if (!g) return;
    free(g->x.edges);
    free(g->y.edges);
    free(g->offsets);
    free(g->entries);
    free(g);
}

const record *lookup_grid(grid_data *g, double lon, double lat) {
    if (g->n == 0) return nullptr;
    // A query that is no point is at no finite distance from any place, and neither is any
    // query when no place has a position: every place is then as far as the first one.
    if (!std::isfinite(lon) || !std::isfinite(lat) || g->positioned == 0) return &g->rs[0];

    const double query[2] = {lon, lat};
    const int cols = g->x.cells, rows = g->y.cells;
    const int cx = cell_of(g->x, lon), cy = cell_of(g->y, lat);
    double best = std::numeric_limits<double>::infinity();
    const record *nearest = nullptr;

    // The places of one cell. Only a strictly nearer place replaces the best: one place stands
    // for all that tie.
    auto scan_cell = [&](const grid_entry *e, const grid_entry *end) {
        for (; e != end; ++e) {
            const double point[2] = {e->lon, e->lat};
            const double d = calc_euclidean(query, point);
            if (d < best) {
                best = d;
                nearest = e->r;
            }
        }
    };
    // The cells of one ring in a row (iy fixed) or a column (ix fixed), each read unless its
    // distance bound rules it out; `ring_low` takes the least bound met.
    double ring_low;
    auto scan_row = [&](int iy, int x0, int x1) {
        const double gy = gap(g->y, iy, lat);
        if (cannot_beat(gy, best)) {
            ring_low = std::min(ring_low, gy);
            return;
        }
        const uint32_t *offsets = g->offsets + size_t(iy) * size_t(cols);
        for (int ix = x0; ix <= x1; ++ix) {
            const double gx = gap(g->x, ix, lon);
            const double lower = std::sqrt(gx * gx + gy * gy);
            ring_low = std::min(ring_low, lower);
            if (offsets[ix] != offsets[ix + 1] && !cannot_beat(lower, best))
                scan_cell(g->entries + offsets[ix], g->entries + offsets[ix + 1]);
        }
    };
    auto scan_column = [&](int ix, int y0, int y1) {
        const double gx = gap(g->x, ix, lon);
        if (cannot_beat(gx, best)) {
            ring_low = std::min(ring_low, gx);
            return;
        }
        for (int iy = y0; iy <= y1; ++iy) {
            const double gy = gap(g->y, iy, lat);
            const double lower = std::sqrt(gx * gx + gy * gy);
            ring_low = std::min(ring_low, lower);
            const uint32_t *c = g->offsets + size_t(iy) * size_t(cols) + size_t(ix);
            if (c[0] != c[1] && !cannot_beat(lower, best))
                scan_cell(g->entries + c[0], g->entries + c[1]);
        }
    };

    // Ring k holds the cells k steps from the query's cell (in the larger of the two axes),
    // clipped to the grid. Every cell of ring k + 1 has a cell of ring k between it and the
    // query's cell on both axes, no farther on either, so the least bound of the rings never
    // shrinks: once a whole ring is ruled out, so is everything beyond it.
    const int reach = std::max({cx, cols - 1 - cx, cy, rows - 1 - cy});
    for (int k = 0; k <= reach; ++k) {
        ring_low = std::numeric_limits<double>::infinity();
        if (k == 0) {
            scan_row(cy, cx, cx);
        } else {
            const int x0 = std::max(cx - k, 0), x1 = std::min(cx + k, cols - 1);
            const int y0 = std::max(cy - k + 1, 0), y1 = std::min(cy + k - 1, rows - 1);
            if (cy - k >= 0) scan_row(cy - k, x0, x1);
            if (cy + k < rows) scan_row(cy + k, x0, x1);
            if (cx - k >= 0) scan_column(cx - k, y0, y1);
            if (cx + k < cols) scan_column(cx + k, y0, y1);
        }
        if (best == 0 || cannot_beat(ring_low, best)) break;
    }
    // Nothing at a finite distance (a query so far out that every distance overflows): every
    // place is infinitely far.
    return nearest ? nearest : &g->rs[0];
}

// The lookup answers a place at the smallest calc_euclidean distance, any one of several that
// tie; the first record where no place lies at a finite distance (no place has a position, or
// the query is no point); null when there is no record.
extern const coord_query::trio trio = coord_query::trio_of<mk_grid, free_grid, lookup_grid>;

}  // namespace neargrid
