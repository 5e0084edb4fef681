/*
 * Turns a finished sensitivity study into a ranking of its parameters for one result and method,
 * picks the rows a tornado chart shows from that ranking, and lays out the sensitivity and
 * uncertainty studies as titled tables. rankBySwing must run first, because tornadoRows and
 * sensitivityTable both rely on its order: computed parameters at the front and those with a
 * failed run at the back. A missing number becomes an empty text cell, so a failed run leaves its
 * columns blank instead of showing 0.
 */
#include "robustness_tables.h"

#include "destination_check.h"
#include "item_results.h"

#include <algorithm>
#include <cmath>

namespace carvalis {

namespace {

TableCell numberOrEmpty(const std::optional<double> &value)
{
    return value ? TableCell(*value) : TableCell(std::string());
}

std::string destinationLabel(std::size_t destination) { return std::string(destinationPlaceLabel(destination)); }

// "10" or "2.5": the spread as its changes write it, without the sign and '%'.
std::string spreadNumber(double spread)
{
    const std::string change = changeText(spread, true);
    // changeText writes the raised change, for example "+2.5%" for 2.5; dropping the first and
    // last characters leaves "2.5".
    return change.substr(1, change.size() - 2);
}

} // namespace

std::string ParameterSwing::failedChanges(double spread) const
{
    // When both differences are missing, both runs failed, giving "-10% and +10%" at a spread of
    // 10. Otherwise the missing difference names the failed side, so a missing raisedDifference
    // gives "+10%".
    if (!loweredDifference && !raisedDifference)
        return changeText(spread, false) + " and " + changeText(spread, true);
    return changeText(spread, !raisedDifference);
}

std::vector<ParameterSwing> rankBySwing(const SensitivityStudy &study, std::size_t result, std::size_t method)
{
    const double base = study.base[result][method];
    std::vector<ParameterSwing> ranking;
    ranking.reserve(study.runs.size() / 2);
    // The runs come in pairs, one pair per parameter, so the pair starting at k belongs to
    // parameter k / 2. Each run is placed by its own raised flag; a trailing unpaired run is not
    // read.
    for (std::size_t k = 0; k + 1 < study.runs.size(); k += 2) {
        ParameterSwing swing;
        swing.parameter = k / 2;
        for (const SensitivityRun *run : {&study.runs[k], &study.runs[k + 1]}) {
            if (run->results) {
                const double value = (*run->results)[result][method];
                (run->raised ? swing.raised : swing.lowered) = value;
                (run->raised ? swing.raisedDifference : swing.loweredDifference) = value - base;
            } else {
                swing.problem += (swing.problem.empty() ? "" : "; ") + changeText(study.spread, run->raised) + ": " +
                                 run->results.problem().message;
            }
        }
        if (swing.loweredDifference && swing.raisedDifference)
            swing.swing = std::fabs(*swing.raisedDifference - *swing.loweredDifference);
        ranking.push_back(std::move(swing));
    }
    std::stable_sort(ranking.begin(), ranking.end(), [](const ParameterSwing &a, const ParameterSwing &b) {
        // A failed parameter sorts after any computed one. Two failed ones compare equal, so the
        // stable sort keeps them in parameter order. Only computed ones, whose swing is set, reach
        // the dereference below.
        if (a.failed() || b.failed())
            return !a.failed() && b.failed();
        return *a.swing > *b.swing;
    });
    return ranking;
}

std::size_t failedCount(const std::vector<ParameterSwing> &ranking)
{
    return std::size_t(std::count_if(ranking.begin(), ranking.end(), [](const ParameterSwing &s) { return s.failed(); }));
}

TornadoRows tornadoRows(const std::vector<ParameterSwing> &ranking, std::size_t most, std::size_t mostFailed)
{
    TornadoRows rows;
    // Zero swings sort after positive ones, so the moving parameters fill exactly the first
    // `moving` places of a ranking from rankBySwing.
    rows.moving = std::size_t(std::count_if(ranking.begin(), ranking.end(),
                                            [](const ParameterSwing &s) { return !s.failed() && *s.swing > 0.0; }));
    rows.failed = failedCount(ranking);
    rows.failedShown = std::min({rows.failed, mostFailed, most});
    // failedShown never exceeds most, so the subtraction cannot wrap. Example: 10 parameters, 6
    // moving, 2 failed, most 5 and mostFailed 3 give failedShown 2, ranked 3 and rows 0, 1, 2, 8,
    // 9.
    rows.ranked = std::min(rows.moving, most - rows.failedShown);
    // Those that move the result come first in the ranking, the failed last.
    for (std::size_t i = 0; i < rows.ranked; ++i)
        rows.rows.push_back(i);
    for (std::size_t i = ranking.size() - rows.failed; i < ranking.size() - rows.failed + rows.failedShown; ++i)
        rows.rows.push_back(i);
    return rows;
}

ResultTable sensitivityTable(const SensitivityStudy &study, const std::vector<ParameterSwing> &ranking,
                             const std::vector<CoproductRecord> &records, std::size_t destination,
                             std::size_t method)
{
    ResultTable table;
    table.title = "Sensitivity";
    table.header = {"Parameter",
                    "Of co-product",
                    "Destination",
                    "Method",
                    "Base",
                    "Value at " + changeText(study.spread, false),
                    "Value at " + changeText(study.spread, true),
                    "Difference at " + changeText(study.spread, false),
                    "Difference at " + changeText(study.spread, true),
                    "Swing",
                    "Problem"};
    const std::vector<ItemParameter> parameters = itemParameters(records.size());
    // The base is read at `destination`, so the ranking must come from rankBySwing with that
    // destination as its result and with the same method.
    const double base = study.base[destination][method];
    for (const ParameterSwing &swing : ranking) {
        const ItemParameter &parameter = parameters[swing.parameter];
        table.rows.push_back({parameterTitle(parameter), parameterCoproduct(parameter, records),
                              destinationLabel(destination), std::string(kMethodNames[method]), base,
                              numberOrEmpty(swing.lowered), numberOrEmpty(swing.raised),
                              numberOrEmpty(swing.loweredDifference), numberOrEmpty(swing.raisedDifference),
                              swing.swing ? TableCell(*swing.swing) : TableCell(std::string("failed")),
                              swing.problem});
    }
    // The shares keep four decimals; how far the parameter moves them, often a
    // few ten-thousandths, four significant digits.
    table.setStyle(7, 10, NumberStyle::Significant);
    return table;
}

ResultTable uncertaintyTable(const UncertaintyStudy &study, const DrawSettings &settings)
{
    ResultTable table;
    table.title = "Uncertainty";
    table.header = {"Destination", "Method", "Mean", "Standard deviation", "P2.5", "P25", "P50", "P75",
                    "P97.5", "Draws", "Failed draws", "Spread (%)", "Seed"};
    // One row per destination and method, with destination as the outer loop. The draw counts,
    // spread and seed repeat on every row. The Draws column shows the study's own count, not the
    // count asked for in settings.
    for (std::size_t r = 0; r < study.summaries.size(); ++r)
        for (std::size_t m = 0; m < kMethodNames.size(); ++m) {
            const Summary &s = study.summaries[r][m];
            table.rows.push_back({destinationLabel(r), std::string(kMethodNames[m]), numberOrEmpty(s.mean),
                                  numberOrEmpty(s.standardDeviation), numberOrEmpty(s.p2_5), numberOrEmpty(s.p25),
                                  numberOrEmpty(s.p50), numberOrEmpty(s.p75), numberOrEmpty(s.p97_5),
                                  std::to_string(study.draws), std::to_string(study.failed), spreadNumber(settings.spread),
                                  std::to_string(settings.seed)});
        }
    // The spread of the draws is not a share.
    table.setStyle(3, 4, NumberStyle::Significant);
    return table;
}

std::string parameterLabel(const ItemParameter &parameter, const std::vector<CoproductRecord> &records)
{
    const std::string of = parameterCoproduct(parameter, records);
    // When the parameter names no co-product, the title stands alone, without a trailing " of ".
    return of.empty() ? parameterTitle(parameter) : parameterTitle(parameter) + " of " + of;
}

} // namespace carvalis
