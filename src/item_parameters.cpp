/*
 * Lists the calculation inputs from the two field tables of item_inputs.h and maps each back to
 * the figure it names. It also groups the per-record shares of an allocation, either per
 * co-product or per destination place. itemParameters and figureOf agree because both use only the
 * tables' entries that take part, with coproduct -1 for a growth parameter.
 */
#include "item_parameters.h"

#include "destination_check.h"

namespace carvalis {

namespace {

template <class Figures, std::size_t N>
std::size_t countTakingPart(const std::array<InputField<Figures>, N> &table)
{
    std::size_t count = 0;
    for (const InputField<Figures> &input : table)
        count += input.takesPart();
    return count;
}

template <class Figures, std::size_t N>
void addParameters(std::vector<ItemParameter> &parameters, const std::array<InputField<Figures>, N> &table,
                   int coproduct)
{
    for (const InputField<Figures> &input : table)
        if (input.takesPart())
            parameters.push_back({input.field, coproduct});
}

} // namespace

std::vector<ItemParameter> itemParameters(std::size_t coproductCount)
{
    std::vector<ItemParameter> parameters;
    // Ten growth fields and five co-product fields take part, so three co-products reserve 10 + 5
    // * 3 = 25 entries.
    parameters.reserve(countTakingPart(kGrowthFields) + countTakingPart(kCoproductFields) * coproductCount);
    addParameters(parameters, kGrowthFields, -1);
    for (std::size_t i = 0; i < coproductCount; ++i)
        addParameters(parameters, kCoproductFields, static_cast<int>(i));
    return parameters;
}

std::string parameterTitle(const ItemParameter &parameter) { return titres[parameter.field]; }

std::string parameterCoproduct(const ItemParameter &parameter, const std::vector<CoproductRecord> &records)
{
    // The index is not checked: records must hold more than parameter.coproduct records.
    return parameter.coproduct < 0 ? std::string() : records[static_cast<std::size_t>(parameter.coproduct)][Coproduct];
}

double &figureOf(ItemInputs &inputs, const ItemParameter &parameter)
{
    if (parameter.coproduct < 0)
        return inputFigure(inputs.parameters, parameter.field);
    // inputFigure aborts for a field that takes no part; entries from itemParameters always take
    // part.
    return inputFigure(inputs.coproducts[static_cast<std::size_t>(parameter.coproduct)], parameter.field);
}

ResultLayout::ResultLayout(const std::vector<CoproductRecord> &records, ResultGrouping grouping)
    : m_grouping(grouping)
{
    m_target.reserve(records.size());
    switch (grouping) {
    // Each record is its own result, named after its co-product.
    case ResultGrouping::ByCoproduct:
        for (std::size_t i = 0; i < records.size(); ++i) {
            m_names.push_back(records[i][Coproduct]);
            m_target.push_back(i);
        }
        return;
    case ResultGrouping::ByDestination: {
        // One result per destination place. A record's destination may map to no place, and then
        // its target is empty.
        const std::size_t places = destinationPlaceCount(records);
        for (std::size_t place = 0; place < places; ++place)
            m_names.emplace_back(destinationPlaceName(place));
        for (const CoproductRecord &record : records)
            m_target.push_back(destinationPlace(record[Destination]));
        return;
    }
    }
}

const char *ResultLayout::columnTitle() const
{
    switch (m_grouping) {
    case ResultGrouping::ByCoproduct:
        return titres[Coproduct];
    // Both cases reach the Destination title; only ByCoproduct returns early.
    case ResultGrouping::ByDestination:
        break;
    }
    return titres[Destination];
}

std::vector<MethodShares> ResultLayout::shares(const Alloc_fact &alloc) const
{
    // Each record's share for each method is added into its target. Records with no target add
    // nothing. Two records of one place with shares 0.3 and 0.2 give 0.5 there.
    std::vector<MethodShares> results(m_names.size(), MethodShares{});
    for (std::size_t i = 0; i < m_target.size(); ++i) {
        if (!m_target[i])
            continue;
        MethodShares &r = results[*m_target[i]];
        for (std::size_t m = 0; m < kMethods.size(); ++m)
            r[m] += (alloc.*kMethods[m].shares)[i];
    }
    return results;
}

} // namespace carvalis
