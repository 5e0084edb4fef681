#pragma once
// One-at-a-time sensitivity of an item's allocation: each input that takes part
// in the calculation is lowered and raised by a spread, every other input kept,
// and the calculation run again.

#include "Division_Database.h"
#include "coproduct_record.h"
#include "item_parameters.h"
#include "outcome.h"
#include "parallel_runs.h"
#include "record_io.h"
#include "species.h"

#include <cstdint>
#include <functional>
#include <optional>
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

// What streamSensitivity hands on for each changed run, in task order: the
// base results and the run. Returns whether to go on.
using TakeSensitivityRun = std::function<bool(const std::vector<MethodShares> &base, SensitivityRun run)>;

// Runs the study as runSensitivity does, but hands each changed run to `take`
// as soon as it and those before it are done, so that only the runs under way
// are held (a window of them, parallel_runs.h), whatever the item's size. Fails
// as runSensitivity does, before any run is taken when the base fails.
Expected<RunEnd> streamSensitivity(const std::vector<CoproductRecord> &records, double spread,
                                   const ResultLayout &layout, unsigned jobs, const TakeSensitivityRun &take,
                                   const RunControl &control = {}, SpeciesTable species = kCalculableSpecies);

// "-10%" / "+10%": the spread in its shortest form, without a trailing ".0";
// a spread of -0 is written as 0.
std::string changeText(double spread, bool raised);

// Parameter;Of co-product;Change;Co-product (or Destination);Method;Base;Value;Difference;Problem
void addSensitivityHeader(TableSink &out, const ResultLayout &layout);
// One row per run, result and method; a failed run is one row with its problem.
void addSensitivityRows(TableSink &out, const SensitivityStudy &study, const ResultLayout &layout,
                        const std::vector<CoproductRecord> &records);
// The rows of one run, as addSensitivityRows writes them.
void addSensitivityRunRows(TableSink &out, const std::vector<MethodShares> &base, const SensitivityRun &run,
                           double spread, const ResultLayout &layout, const std::vector<CoproductRecord> &records);

// The records of an item as the study tables name its co-products, when
// several of them share a name: that name is followed by each one's line in the
// database, "Meat (line 12)", so that their rows can be told apart; the other
// names stay as they are. `lines` holds each record's line. Nothing when every
// name is the item's only one of its kind: the records name them already.
std::optional<std::vector<CoproductRecord>> coproductsToldApart(const std::vector<CoproductRecord> &records,
                                                                const std::vector<std::uint32_t> &lines);
// The same for `records`, the item of `db` they are the records of (in grouped
// order, as itemRecords gives them), each named by its line in the file `db`
// was read from; nothing also when `db` holds no such item.
std::optional<std::vector<CoproductRecord>> coproductsToldApart(const std::vector<CoproductRecord> &records,
                                                                const GroupedDatabase &db);

} // namespace carvalis
