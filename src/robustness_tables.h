#pragma once
// The sensitivity and uncertainty studies of one item by destination, as the
// window shows and exports them: the parameters ranked by how far they move one
// destination's share, and the summaries of the draws. Destinations bear the
// window's display labels ("Pet Food"), as in every table of the window.

#include "result_table.h"
#include "sensitivity.h"
#include "uncertainty.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace carvalis {

// How one parameter moves one result and method: the lowered and raised runs'
// shares and their differences from the base (none where that run failed).
struct ParameterSwing {
    std::size_t parameter = 0; // index in itemParameters
    std::optional<double> lowered, raised;
    std::optional<double> loweredDifference, raisedDifference;
    // |raisedDifference − loweredDifference|; none when a run failed, for how far
    // the parameter moves the result is then unknown.
    std::optional<double> swing;
    // Each failed run's change and problem: "-100%: the Gompertz parameter is 0".
    std::string problem;

    bool failed() const { return !swing; }
    // The changes whose runs failed, e.g. "-100%" or "-100% and +100%".
    std::string failedChanges(double spread) const;
};

// Every parameter: first those whose two runs computed, the widest swing first
// (equal swings keep parameter order), then, ranked apart, those with a failed
// run, in parameter order.
std::vector<ParameterSwing> rankBySwing(const SensitivityStudy &study, std::size_t result, std::size_t method);

// How many of the ranked parameters have a failed run.
std::size_t failedCount(const std::vector<ParameterSwing> &ranking);

// The rows a tornado chart of a ranking shows, on screen and in print alike,
// top to bottom: the parameters that move the result (a swing above 0), the
// widest first, at most `most` less the rows kept for failed ones; below them,
// ranked apart, at most `mostFailed` of the parameters with a failed run. A
// parameter that does not move the result has no row: its bar would be empty,
// and it is none of those that move it most.
struct TornadoRows {
    std::size_t moving = 0;      // parameters that move the result
    std::size_t ranked = 0;      // of them, shown: the first of the ranking
    std::size_t failed = 0;      // parameters with a failed run
    std::size_t failedShown = 0; // of them, shown
    std::vector<std::size_t> rows; // places in the ranking, top to bottom
};
TornadoRows tornadoRows(const std::vector<ParameterSwing> &ranking, std::size_t most, std::size_t mostFailed);

// "Sensitivity": one row per ranked parameter, with the base and both changed
// values; a parameter with a failed run has "failed" for its swing and the
// problem of each failed run.
ResultTable sensitivityTable(const SensitivityStudy &study, const std::vector<ParameterSwing> &ranking,
                             const std::vector<CoproductRecord> &records, std::size_t destination,
                             std::size_t method);

// What made a set of draws: the spread of every parameter (percent), the draws
// asked for and the seed.
struct DrawSettings {
    double spread = 0.0;
    std::size_t draws = 0;
    std::uint64_t seed = 0;
    bool operator==(const DrawSettings &) const = default;
};

// "Uncertainty": one row per result and method, with the 95 % interval and
// quartiles, and the settings that made the draws.
ResultTable uncertaintyTable(const UncertaintyStudy &study, const DrawSettings &settings);

// "Gompertz Coeff." or "BW (%) of Shoulder": a parameter named for a chart.
std::string parameterLabel(const ItemParameter &parameter, const std::vector<CoproductRecord> &records);

} // namespace carvalis
