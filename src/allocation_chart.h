#pragma once
// The stacked horizontal bar chart of the per destination sums: one bar per
// method (biophysical at the bottom, then mass, then economic), each split into
// the eight destinations in summary order.

#include "item_results.h"
#include "screen_scale.h"

#include <array>
#include <cstddef>

namespace QtCharts {
class QBarSet;
class QChart;
} // namespace QtCharts

namespace carvalis {

// Bar labels from bottom to top (`facteurs_graphe`).
extern const std::array<const char *, 3> facteurs_graphe;
extern const char *const chartTitle;

// A new, empty bar set of destination `destination` (summary order), named and
// coloured as in this chart: the Analysis tab's charts show the destinations alike.
QtCharts::QBarSet *destinationBarSet(std::size_t destination);

// A new chart of the sums, sized and lettered for the screen that `ratios`
// describe; the caller owns it (or the scene it is added to).
QtCharts::QChart *buildAllocationChart(const AllocFactTri &alloc_fact_tri, const ScaleRatios &ratios);

} // namespace carvalis
