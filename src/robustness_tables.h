#pragma once
// The sensitivity and uncertainty studies of one item as the window shows and
// exports them: the parameters ranked by how far they move one result, and the
// summaries of the draws.

#include "result_table.h"
#include "sensitivity.h"
#include "uncertainty.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace carvalis {

// How one parameter moves one result and method: the lowered and raised runs'
// shares and their differences from the base (none where that run failed, its
// problem kept).
struct ParameterSwing {
    std::size_t parameter = 0; // index in itemParameters
    std::optional<double> lowered, raised;
    std::optional<double> loweredDifference, raisedDifference;
    double swing = 0.0; // |raisedDifference − loweredDifference|, a failed run counting as no change
    std::string problem;
};

// Every parameter, the widest swing first; equal swings keep parameter order.
std::vector<ParameterSwing> rankBySwing(const SensitivityStudy &study, std::size_t result, std::size_t method);

// "Sensitivity": one row per ranked parameter, with the base and both changed values.
ResultTable sensitivityTable(const SensitivityStudy &study, const std::vector<ParameterSwing> &ranking,
                             const std::vector<CoproductRecord> &records, const ResultLayout &layout,
                             std::size_t result, std::size_t method);

// "Uncertainty": one row per result and method, with the 95 % interval and quartiles.
ResultTable uncertaintyTable(const UncertaintyStudy &study, const ResultLayout &layout);

// "Gompertz Coeff." or "BW (%) of Shoulder": a parameter named for a chart.
std::string parameterLabel(const ItemParameter &parameter, const std::vector<CoproductRecord> &records);

} // namespace carvalis
