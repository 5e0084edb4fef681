/*
 * Runs one-at-a-time sensitivity of an item and writes its results as table rows.
 * streamSensitivity computes the base once, then hands two changed runs per parameter to
 * runInOrder, which passes each one, in task order, to a taker. runSensitivity supplies a taker
 * that keeps every run in a study. Rows are written through column descriptions built on
 * SensitivityRow, which points to the base and a run and views text owned by its caller.
 * coproductsToldApart renames co-products that share a name, so that their rows can be told apart.
 */
#include "sensitivity.h"

#include "number_format.h"
#include "output_columns.h"

#include <map>
#include <string_view>
#include <utility>

namespace carvalis {

double changedValue(double value, double spread, bool raised)
{
    const double s = spread / 100;
    // A spread of 10 on 50 gives 45 lowered and 55 raised; a spread of 100 lowers any value to 0.
    return raised ? value * (1.0 + s) : value * (1.0 - s);
}

Expected<RunEnd> streamSensitivity(const std::vector<CoproductRecord> &records, double spread,
                                   const ResultLayout &layout, unsigned jobs, const TakeSensitivityRun &take,
                                   const RunControl &control, SpeciesTable species)
{
    // The species decides whether the item can be calculated at all, and how:
    // the base and every changed run go by its calculation.
    const Expected<CalculableItem> item = calculableItem(records, species);
    if (!item)
        return item.problem();
    const Expected<Alloc_fact> baseAlloc = item->calculate(item->inputs);
    if (!baseAlloc)
        return baseAlloc.problem();
    const std::vector<MethodShares> base = layout.shares(*baseAlloc);
    const std::vector<ItemParameter> parameters = itemParameters(records.size());
    auto changedRun = [&](std::size_t task) {
        // Task 2p lowers parameter p and task 2p + 1 raises it, which gives the study its
        // lowered-then-raised order.
        SensitivityRun run{parameters[task / 2], task % 2 == 1};
        // Each task changes its own copy of the inputs, so tasks on other threads never see one
        // another's change and the base inputs stay as read.
        ItemInputs changed = item->inputs;
        double &figure = figureOf(changed, run.parameter);
        figure = changedValue(figure, spread, run.raised);
        const Expected<Alloc_fact> alloc = item->calculate(changed);
        if (alloc)
            run.results = layout.shares(*alloc);
        else
            run.results = alloc.problem();
        return run;
    };
    return runInOrder(
        2 * parameters.size(), jobs, changedRun,
        [&](std::size_t, SensitivityRun run) { return take(base, std::move(run)); }, control);
}

Expected<SensitivityStudy> runSensitivity(const std::vector<CoproductRecord> &records, double spread,
                                          const ResultLayout &layout, unsigned jobs, const RunControl &control,
                                          SpeciesTable species)
{
    SensitivityStudy study;
    study.spread = spread;
    study.runs.reserve(2 * itemParameters(records.size()).size());
    const Expected<RunEnd> end = streamSensitivity(
        records, spread, layout, jobs,
        [&study](const std::vector<MethodShares> &base, SensitivityRun run) {
            // The base comes with every run and is the same each time, so keeping it from the
            // first run is enough.
            if (study.runs.empty())
                study.base = base;
            study.runs.push_back(std::move(run));
            return true;
        },
        control, species);
    if (!end)
        return end.problem();
    // A stopped run gives no partial study; the caller gets a problem instead.
    if (*end == RunEnd::Stopped)
        return Problem{"the sensitivity run was cancelled"};
    // Every item has its growth parameters: the base came with the first run.
    return study;
}

std::string changeText(double spread, bool raised)
{
    // A spread of -0 is 0: the sign written is the change's alone.
    std::string number = shortestRoundTrip(spread == 0.0 ? 0.0 : spread);
    // If the number comes as "10.0", it is written "10", while "2.5" stays as it is.
    if (number.ends_with(".0"))
        number.resize(number.size() - 2);
    return (raised ? "+" : "-") + number + "%";
}

namespace {

// One result and method of one run, or the one row of a run that failed.
struct SensitivityRow {
    // The base and the run are held by pointer and the text fields are views, so whatever they
    // refer to must outlive the writing of the row.
    const std::vector<MethodShares> *base;
    const SensitivityRun *run;
    std::string_view parameter, of, change;
    std::string_view result;
    // Indexes of the result and of the method; both stay 0 for the single row of a failed run.
    std::size_t r = 0, m = 0;
};

using ComputedCell = OutputCell (*)(const SensitivityRow &row, const std::vector<MethodShares> &results);

// A column that only a run that computed fills.
OutputColumn<SensitivityRow> computedColumn(std::string title, ComputedCell cell)
{
    return {std::move(title), [cell](const SensitivityRow &row) -> OutputCell {
                // A failed run leaves every computed column as an empty cell, so its one row
                // carries only its parameter, change and problem.
                return row.run->results ? cell(row, *row.run->results) : OutputCell(std::string_view());
            }};
}

double baseOf(const SensitivityRow &row) { return (*row.base)[row.r][row.m]; }

OutputColumns<SensitivityRow> sensitivityColumns(const ResultLayout &layout)
{
    return {
        {"Parameter", [](const SensitivityRow &row) -> OutputCell { return row.parameter; }},
        {"Of co-product", [](const SensitivityRow &row) -> OutputCell { return row.of; }},
        {"Change", [](const SensitivityRow &row) -> OutputCell { return row.change; }},
        computedColumn(layout.columnTitle(), [](const SensitivityRow &row, const auto &) -> OutputCell { return row.result; }),
        computedColumn("Method", [](const SensitivityRow &row, const auto &) -> OutputCell {
            return std::string_view(kMethodNames[row.m]);
        }),
        computedColumn("Base", [](const SensitivityRow &row, const auto &) -> OutputCell { return baseOf(row); }),
        computedColumn("Value", [](const SensitivityRow &row, const auto &results) -> OutputCell {
            return results[row.r][row.m];
        }),
        computedColumn("Difference", [](const SensitivityRow &row, const auto &results) -> OutputCell {
            // The changed value less the base; for example, 0.33 against 0.30 gives 0.03.
            return results[row.r][row.m] - baseOf(row);
        }),
        {"Problem", [](const SensitivityRow &row) -> OutputCell {
             return row.run->results ? std::string_view() : std::string_view(row.run->results.problem().message);
         }},
    };
}

} // namespace

void addSensitivityHeader(TableSink &out, const ResultLayout &layout)
{
    writeHeader(out, sensitivityColumns(layout));
}

namespace {

void addRunRows(TableSink &out, const OutputColumns<SensitivityRow> &columns, const std::vector<MethodShares> &base,
                const SensitivityRun &run, double spread, const ResultLayout &layout,
                const std::vector<CoproductRecord> &records)
{
    const std::string title = parameterTitle(run.parameter);
    const std::string of = parameterCoproduct(run.parameter, records);
    const std::string change = changeText(spread, run.raised);
    // The views point into title, of and change above, which live until every row of this run is
    // written.
    SensitivityRow row{&base, &run, title, of, change, {}};
    if (!run.results) {
        writeRow(out, columns, row);
        return;
    }
    for (row.r = 0; row.r < layout.names().size(); ++row.r) {
        row.result = layout.names()[row.r];
        for (row.m = 0; row.m < kMethodNames.size(); ++row.m)
            writeRow(out, columns, row);
    }
}

} // namespace

void addSensitivityRows(TableSink &out, const SensitivityStudy &study, const ResultLayout &layout,
                        const std::vector<CoproductRecord> &records)
{
    const OutputColumns<SensitivityRow> columns = sensitivityColumns(layout);
    for (const SensitivityRun &run : study.runs)
        addRunRows(out, columns, study.base, run, study.spread, layout, records);
}

void addSensitivityRunRows(TableSink &out, const std::vector<MethodShares> &base, const SensitivityRun &run,
                           double spread, const ResultLayout &layout, const std::vector<CoproductRecord> &records)
{
    addRunRows(out, sensitivityColumns(layout), base, run, spread, layout, records);
}

std::optional<std::vector<CoproductRecord>> coproductsToldApart(const std::vector<CoproductRecord> &records,
                                                                const std::vector<std::uint32_t> &lines)
{
    std::map<std::string_view, std::size_t> uses;
    bool shared = false;
    for (const CoproductRecord &record : records)
        shared |= ++uses[record[Coproduct]] > 1;
    if (!shared)
        return std::nullopt;
    std::vector<CoproductRecord> named = records;
    for (std::size_t i = 0; i < named.size(); ++i)
        if (uses[records[i][Coproduct]] > 1)
            named[i][Coproduct] += " (line " + std::to_string(lines[i]) + ")";
    return named;
}

std::optional<std::vector<CoproductRecord>> coproductsToldApart(const std::vector<CoproductRecord> &records,
                                                                const GroupedDatabase &db)
{
    if (records.empty())
        return std::nullopt;
    const CoproductRecord &first = records.front();
    // The item is found by the first record's species, breed, category and rearing method.
    const PositionRange run = db.itemRun({first[Species], first[Breed], first[Category], first[RearingMethod]});
    // A different count means these are not that item's records, so their lines could not be
    // paired with them.
    if (run.end - run.begin != records.size())
        return std::nullopt;
    std::vector<std::uint32_t> lines;
    lines.reserve(records.size());
    for (std::size_t pos = run.begin; pos < run.end; ++pos)
        lines.push_back(db.line(pos));
    return coproductsToldApart(records, lines);
}

} // namespace carvalis
