#include "uncertainty.h"

#include "item_results.h"
#include "number_format.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>
#include <utility>

namespace carvalis {

namespace {

constexpr std::uint64_t kGoldenGamma = 0x9e3779b97f4a7c15ULL;

// The SplitMix64 finaliser: a bijection of 64-bit words that spreads every
// input bit over the whole output.
std::uint64_t mix64(std::uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

std::uint64_t rotateLeft(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

constexpr std::string_view kRangesHeader = "Parameter;Of co-product;Distribution;Low;High";
constexpr int kRangesFields = 5;

// A factor of a ranges row, or why it is refused.
Expected<double> readFactor(std::string_view name, std::string_view text)
{
    const std::optional<double> value = parseNumber(text);
    if (!value)
        return Problem{std::string(name) + " " + quoted(text) + " is not a number"};
    if (!std::isfinite(*value))
        return Problem{std::string(name) + " " + quoted(text) + " is not a finite number"};
    if (*value < 0.0)
        return Problem{std::string(name) + " " + quoted(text) + " is below 0: a factor cannot be negative"};
    return *value;
}

Expected<FactorRange> readRange(std::string_view distribution, std::string_view lowText, std::string_view highText)
{
    FactorRange range;
    if (distribution == "uniform")
        range.distribution = Distribution::Uniform;
    else if (distribution == "triangular")
        range.distribution = Distribution::Triangular;
    else
        return Problem{"the distribution " + quoted(distribution) + " is neither \"uniform\" nor \"triangular\""};
    const Expected<double> low = readFactor("Low", lowText);
    if (!low)
        return low.problem();
    const Expected<double> high = readFactor("High", highText);
    if (!high)
        return high.problem();
    if (*low > *high)
        return Problem{"Low " + quoted(lowText) + " is above High " + quoted(highText)};
    if (range.distribution == Distribution::Triangular && !(*low <= 1.0 && 1.0 <= *high))
        return Problem{"a triangular distribution has its mode at 1, so Low must be at most 1 and High at least 1"};
    range.low = *low;
    range.high = *high;
    return range;
}

// The indices in `parameters` that a row's two texts name, or why they name none.
Expected<std::vector<std::size_t>> namedParameters(std::string_view title, std::string_view of,
                                                   const std::vector<ItemParameter> &parameters,
                                                   const std::vector<CoproductRecord> &records)
{
    std::vector<std::size_t> named;
    bool titleKnown = false, ofItem = false;
    for (std::size_t k = 0; k < parameters.size(); ++k) {
        if (parameterTitle(parameters[k]) != title)
            continue;
        titleKnown = true;
        ofItem = parameters[k].coproduct < 0;
        if (parameterCoproduct(parameters[k], records) == of)
            named.push_back(k);
    }
    if (!named.empty())
        return named;
    if (!titleKnown)
        return Problem{quoted(title) + " is not a parameter that takes part in the calculation"};
    if (ofItem)
        return Problem{quoted(title) + " is a parameter of the item: its Of co-product must be empty"};
    if (of.empty())
        return Problem{quoted(title) + " is a parameter of each co-product: Of co-product must name one"};
    return Problem{"the item has no co-product " + quoted(of)};
}

Problem atLine(Problem problem, std::uint32_t line)
{
    problem.line = line;
    return problem;
}

double quantile(const std::vector<double> &sorted, double p)
{
    const double h = static_cast<double>(sorted.size() - 1) * p;
    const double below = std::floor(h);
    const std::size_t lo = static_cast<std::size_t>(below);
    if (lo + 1 >= sorted.size() || sorted[lo] == sorted[lo + 1])
        return sorted[lo];
    return sorted[lo] + (h - below) * (sorted[lo + 1] - sorted[lo]);
}

} // namespace

std::vector<FactorRange> uniformRanges(std::size_t parameterCount, double spread)
{
    const double s = spread / 100;
    return std::vector<FactorRange>(parameterCount, FactorRange{Distribution::Uniform, 1.0 - s, 1.0 + s});
}

Outcome applyRanges(const RecordStore &file, const std::vector<CoproductRecord> &records,
                    std::vector<FactorRange> &ranges)
{
    if (file.recordCount() == 0 || file.fieldCount(0) != kRangesFields
        || file.fieldSpan(0, 0, kRangesFields - 1) != kRangesHeader)
        return atLine(Problem{"the header must be " + std::string(kRangesHeader)}, 1);
    const std::vector<ItemParameter> parameters = itemParameters(records.size());
    std::vector<FactorRange> changed = ranges;
    std::map<std::size_t, std::uint32_t> setOnLine;
    for (std::size_t row = 1; row < file.recordCount(); ++row) {
        const std::uint32_t line = file.line(row);
        if (file.fieldCount(row) != kRangesFields)
            return atLine(Problem{std::to_string(file.fieldCount(row)) + " fields where a row has 5: "
                                  + std::string(kRangesHeader)},
                          line);
        const Expected<std::vector<std::size_t>> named =
            namedParameters(file.field(row, 0), file.field(row, 1), parameters, records);
        if (!named)
            return atLine(named.problem(), line);
        const Expected<FactorRange> range = readRange(file.field(row, 2), file.field(row, 3), file.field(row, 4));
        if (!range)
            return atLine(range.problem(), line);
        for (std::size_t k : *named) {
            const auto [earlier, fresh] = setOnLine.emplace(k, line);
            if (!fresh)
                return atLine(Problem{quoted(file.field(row, 0))
                                      + (file.field(row, 1).empty() ? std::string()
                                                                    : " of co-product " + quoted(file.field(row, 1)))
                                      + " is set already on line " + std::to_string(earlier->second)},
                              line);
            changed[k] = *range;
        }
    }
    ranges = std::move(changed);
    return {};
}

DrawRandom::DrawRandom(std::uint64_t seed, std::uint64_t draw)
{
    std::uint64_t state = mix64(mix64(seed) + draw);
    for (std::uint64_t &word : m_s) {
        state += kGoldenGamma;
        word = mix64(state);
    }
}

std::uint64_t DrawRandom::next()
{
    const std::uint64_t result = rotateLeft(m_s[1] * 5, 7) * 9;
    const std::uint64_t t = m_s[1] << 17;
    m_s[2] ^= m_s[0];
    m_s[3] ^= m_s[1];
    m_s[1] ^= m_s[2];
    m_s[0] ^= m_s[3];
    m_s[2] ^= t;
    m_s[3] = rotateLeft(m_s[3], 45);
    return result;
}

double DrawRandom::uniform() { return static_cast<double>(next() >> 11) * 0x1p-53; }

double factorFor(const FactorRange &range, double u)
{
    const double a = range.low, b = range.high;
    if (a == b)
        return a;
    if (range.distribution == Distribution::Uniform)
        return a + (b - a) * u;
    const double c = 1.0;
    if (u < (c - a) / (b - a))
        return a + std::sqrt((u * (b - a)) * (c - a));
    return b - std::sqrt(((1.0 - u) * (b - a)) * (b - c));
}

Summary summarise(const std::vector<double> &values)
{
    Summary s;
    const std::size_t n = values.size();
    if (n == 0)
        return s;
    const double first = values.front();
    double deviations = 0.0;
    for (double x : values)
        deviations += x - first;
    const double mean = deviations == 0.0 ? first : first + deviations / static_cast<double>(n);
    s.mean = mean;
    if (n >= 2) {
        double squares = 0.0;
        for (double x : values)
            squares += (x - mean) * (x - mean);
        s.standardDeviation = std::sqrt(squares / static_cast<double>(n - 1));
    }
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    s.p2_5 = quantile(sorted, 0.025);
    s.p50 = quantile(sorted, 0.5);
    s.p97_5 = quantile(sorted, 0.975);
    s.p25 = quantile(sorted, 0.25);
    s.p75 = quantile(sorted, 0.75);
    return s;
}

Expected<std::vector<MethodShares>> computeDraw(const DrawSetup &setup, std::uint64_t seed, std::uint64_t draw,
                                                const ResultLayout &layout)
{
    DrawRandom random(seed, draw);
    ItemInputs changed = setup.inputs;
    for (std::size_t k = 0; k < setup.parameters.size(); ++k)
        figureOf(changed, setup.parameters[k]) *= factorFor(setup.ranges[k], random.uniform());
    const Expected<Alloc_fact> alloc = computeAllocationFromInputs(changed);
    if (!alloc)
        return alloc.problem();
    return layout.shares(*alloc);
}

Expected<UncertaintyStudy> runUncertainty(const std::vector<CoproductRecord> &records,
                                          const std::vector<FactorRange> &ranges, std::size_t draws,
                                          std::uint64_t seed, const ResultLayout &layout, unsigned jobs,
                                          const RunControl &control)
{
    const Expected<Alloc_fact> base = calculateBySpecies(records);
    if (!base)
        return base.problem();
    Expected<ItemInputs> inputs = readItemInputs(records);
    if (!inputs)
        return inputs.problem();
    const DrawSetup setup{std::move(*inputs), itemParameters(records.size()), ranges};
    auto draw = [&](std::size_t i) { return computeDraw(setup, seed, i, layout); };
    const Expected<std::vector<Expected<std::vector<MethodShares>>>> results =
        resultsInOrder(draws, jobs, draw, control, "the uncertainty run was cancelled");
    if (!results)
        return results.problem();

    UncertaintyStudy study;
    study.summaries.resize(layout.names().size());
    for (std::size_t i = 0; i < results->size(); ++i) {
        const Expected<std::vector<MethodShares>> &result = (*results)[i];
        if (result) {
            ++study.draws;
        } else if (study.failed++ == 0) {
            study.firstFailedDraw = i;
            study.firstFailure = result.problem();
        }
    }
    std::vector<double> values;
    values.reserve(study.draws);
    for (std::size_t r = 0; r < study.summaries.size(); ++r) {
        for (std::size_t m = 0; m < kMethodNames.size(); ++m) {
            values.clear();
            for (const Expected<std::vector<MethodShares>> &result : *results)
                if (result)
                    values.push_back((*result)[r][m]);
            study.summaries[r][m] = summarise(values);
        }
    }
    return study;
}

void addUncertaintyHeader(RecordWriter &out, const ResultLayout &layout)
{
    out.addRecord(std::vector<std::string_view>{layout.columnTitle(), "Method", "Mean", "Standard deviation", "P2.5",
                                                "P50", "P97.5", "Draws", "Failed draws"});
}

void addUncertaintyRows(RecordWriter &out, const UncertaintyStudy &study, const ResultLayout &layout)
{
    for (std::size_t r = 0; r < layout.names().size(); ++r) {
        for (std::size_t m = 0; m < kMethodNames.size(); ++m) {
            out.addText(layout.names()[r]);
            out.addText(kMethodNames[m]);
            const Summary &s = study.summaries[r][m];
            for (const std::optional<double> &statistic : {s.mean, s.standardDeviation, s.p2_5, s.p50, s.p97_5}) {
                if (statistic)
                    out.addNumber(*statistic);
                else
                    out.addText("");
            }
            out.addText(std::to_string(study.draws));
            out.addText(std::to_string(study.failed));
            out.endRecord();
        }
    }
}

} // namespace carvalis
