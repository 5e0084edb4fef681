#include "sensitivity.h"

#include "item_results.h"
#include "number_format.h"

#include <string_view>

namespace carvalis {

double changedValue(double value, double spread, bool raised)
{
    const double s = spread / 100;
    return raised ? value * (1.0 + s) : value * (1.0 - s);
}

Expected<SensitivityStudy> runSensitivity(const std::vector<CoproductRecord> &records, double spread,
                                          const ResultLayout &layout, unsigned jobs, const RunControl &control)
{
    // The species decides whether the item can be calculated at all.
    const Expected<Alloc_fact> base = calculateBySpecies(records);
    if (!base)
        return base.problem();
    const Expected<ItemInputs> inputs = readItemInputs(records);
    if (!inputs)
        return inputs.problem();

    SensitivityStudy study;
    study.spread = spread;
    study.base = layout.shares(*base);
    const std::vector<ItemParameter> parameters = itemParameters(records.size());
    auto changedRun = [&](std::size_t task) {
        SensitivityRun run{parameters[task / 2], task % 2 == 1};
        ItemInputs changed = *inputs;
        double &figure = figureOf(changed, run.parameter);
        figure = changedValue(figure, spread, run.raised);
        const Expected<Alloc_fact> alloc = computeAllocationFromInputs(changed);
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

void addSensitivityHeader(RecordWriter &out, const ResultLayout &layout)
{
    out.addRecord(std::vector<std::string_view>{"Parameter", "Of co-product", "Change", layout.columnTitle(),
                                                "Method", "Base", "Value", "Difference", "Problem"});
}

void addSensitivityRows(RecordWriter &out, const SensitivityStudy &study, const ResultLayout &layout,
                        const std::vector<CoproductRecord> &records)
{
    for (const SensitivityRun &run : study.runs) {
        const std::string title = parameterTitle(run.parameter);
        const std::string of = parameterCoproduct(run.parameter, records);
        const std::string change = changeText(study.spread, run.raised);
        if (!run.results) {
            out.addRecord(std::vector<std::string_view>{title, of, change, "", "", "", "", "",
                                                        run.results.problem().message});
            continue;
        }
        for (std::size_t r = 0; r < layout.names().size(); ++r) {
            for (std::size_t m = 0; m < kMethodNames.size(); ++m) {
                for (std::string_view text : {std::string_view(title), std::string_view(of),
                                              std::string_view(change), std::string_view(layout.names()[r]),
                                              std::string_view(kMethodNames[m])})
                    out.addText(text);
                const double base = study.base[r][m];
                const double value = (*run.results)[r][m];
                out.addNumber(base);
                out.addNumber(value);
                out.addNumber(value - base);
                out.addText("");
                out.endRecord();
            }
        }
    }
}

} // namespace carvalis
