#pragma once
// One-at-a-time sensitivity of an item's allocation: each input that takes part
// in the calculation is lowered and raised by a spread, every other input kept,
// and the calculation run again.

#include "coproduct_record.h"
#include "item_parameters.h"
#include "outcome.h"
#include "parallel_runs.h"
#include "record_io.h"
#include "species.h"

#include <string>
#include <vector>

namespace carvalis {

// One changed run: the parameter times (1 - s) or (1 + s), and the results or
// why the calculation failed.
struct SensitivityRun {
    ItemParameter parameter;
    bool raised = false;
    Expected<std::vector<MethodShares>> results = Problem{};
};

struct SensitivityStudy {
    double spread = 0.0; // percent
    std::vector<MethodShares> base;
    std::vector<SensitivityRun> runs; // per parameter, lowered then raised
};

// The value a changed run gives the calculation: v * (1.0 - s) or v * (1.0 + s)
// with s = spread / 100, in doubles.
double changedValue(double value, double spread, bool raised);

// Runs the base calculation and two changed runs per parameter on `jobs`
// threads, all by the calculation of the item's species in `species`. Fails
// when the base calculation fails (or the run is cancelled through `control`);
// a changed run that fails is kept with its problem.
Expected<SensitivityStudy> runSensitivity(const std::vector<CoproductRecord> &records, double spread,
                                          const ResultLayout &layout, unsigned jobs,
                                          const RunControl &control = {}, SpeciesTable species = kCalculableSpecies);

// "-10%" / "+10%": the spread in its shortest form, without a trailing ".0".
std::string changeText(double spread, bool raised);

// Parameter;Of co-product;Change;Co-product (or Destination);Method;Base;Value;Difference;Problem
void addSensitivityHeader(TableSink &out, const ResultLayout &layout);
// One row per run, result and method; a failed run is one row with its problem.
void addSensitivityRows(TableSink &out, const SensitivityStudy &study, const ResultLayout &layout,
                        const std::vector<CoproductRecord> &records);

} // namespace carvalis
