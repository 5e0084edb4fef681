#include "sensitivity.h"

#include "number_format.h"
#include "output_columns.h"

#include <string_view>

namespace carvalis {

double changedValue(double value, double spread, bool raised)
{
    const double s = spread / 100;
    return raised ? value * (1.0 + s) : value * (1.0 - s);
}

Expected<SensitivityStudy> runSensitivity(const std::vector<CoproductRecord> &records, double spread,
                                          const ResultLayout &layout, unsigned jobs, const RunControl &control,
                                          SpeciesTable species)
{
    // The species decides whether the item can be calculated at all, and how:
    // the base and every changed run go by its calculation.
    const Expected<CalculableItem> item = calculableItem(records, species);
    if (!item)
        return item.problem();
    const Expected<Alloc_fact> base = item->calculate(item->inputs);
    if (!base)
        return base.problem();

    SensitivityStudy study;
    study.spread = spread;
    study.base = layout.shares(*base);
    const std::vector<ItemParameter> parameters = itemParameters(records.size());
    auto changedRun = [&](std::size_t task) {
        SensitivityRun run{parameters[task / 2], task % 2 == 1};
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
    Expected<std::vector<SensitivityRun>> runs =
        resultsInOrder(2 * parameters.size(), jobs, changedRun, control, "the sensitivity run was cancelled");
    if (!runs)
        return runs.problem();
    study.runs = std::move(*runs);
    return study;
}

std::string changeText(double spread, bool raised)
{
    std::string number = shortestRoundTrip(spread);
    if (number.ends_with(".0"))
        number.resize(number.size() - 2);
    return (raised ? "+" : "-") + number + "%";
}

namespace {

// One result and method of one run, or the one row of a run that failed.
struct SensitivityRow {
    const SensitivityStudy *study;
    const SensitivityRun *run;
    std::string_view parameter, of, change;
    std::string_view result;
    std::size_t r = 0, m = 0;
};

using ComputedCell = OutputCell (*)(const SensitivityRow &row, const std::vector<MethodShares> &results);

// A column that only a run that computed fills.
OutputColumn<SensitivityRow> computedColumn(std::string title, ComputedCell cell)
{
    return {std::move(title), [cell](const SensitivityRow &row) -> OutputCell {
                return row.run->results ? cell(row, *row.run->results) : OutputCell(std::string_view());
            }};
}

double baseOf(const SensitivityRow &row) { return row.study->base[row.r][row.m]; }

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

void addSensitivityRows(TableSink &out, const SensitivityStudy &study, const ResultLayout &layout,
                        const std::vector<CoproductRecord> &records)
{
    const OutputColumns<SensitivityRow> columns = sensitivityColumns(layout);
    for (const SensitivityRun &run : study.runs) {
        const std::string title = parameterTitle(run.parameter);
        const std::string of = parameterCoproduct(run.parameter, records);
        const std::string change = changeText(study.spread, run.raised);
        SensitivityRow row{&study, &run, title, of, change, {}};
        if (!run.results) {
            writeRow(out, columns, row);
            continue;
        }
        for (row.r = 0; row.r < layout.names().size(); ++row.r) {
            row.result = layout.names()[row.r];
            for (row.m = 0; row.m < kMethodNames.size(); ++row.m)
                writeRow(out, columns, row);
        }
    }
}

} // namespace carvalis
