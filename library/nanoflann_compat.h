// The parts of nanoflann's interface that changed between the releases this project builds
// with, 1.4 through 1.10, in one place: nearflann's strategy (and so the benchmarks, which time
// it) is written against these names and compiles with each release unchanged. The build
// compiles nearflann.cpp against the nanoflann it found before using it (library/), so that a
// release that breaks these names is a message at configure time, not a failed build.
#pragma once

#include <nanoflann.hpp>

namespace nanoflann_compat {

// NANOFLANN_VERSION is 0xMmp up to 1.6 (1.4.3 still says 0x142) and 0xMMmmpp in later releases
// (1.10.0 is 0x010A00), which keeps every later release above every earlier one: a threshold
// in the older form compares right against both.
#if NANOFLANN_VERSION >= 0x150
using search_parameters = nanoflann::SearchParameters;  // renamed in 1.5
#else
using search_parameters = nanoflann::SearchParams;
#endif

// What a result set of one's own must offer besides worstDist, addPoint and full: its distance
// and index types (read by the search since 1.5), and a sort() (called after every search
// since 1.6). A result set that keeps a single answer has nothing to sort.
template <class distance, class index>
struct result_set_base {
    using DistanceType = distance;
    using IndexType = index;
    void sort() {}
};

// A static two-dimensional k-d tree under the squared planar distance, over a dataset that
// offers kdtree_get_point_count, kdtree_get_pt and kdtree_get_bbox, with points numbered by
// `index`. The distance is told the same index type: its default differs between releases
// (uint32_t up to 1.6, size_t in 1.10).
template <class dataset, class index>
using kd_tree_2d = nanoflann::KDTreeSingleIndexAdaptor<
    nanoflann::L2_Simple_Adaptor<double, dataset, double, index>, dataset, 2, index>;

}  // namespace nanoflann_compat
