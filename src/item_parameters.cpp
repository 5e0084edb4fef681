#include "item_parameters.h"

namespace carvalis {

const std::array<const char *, 3> kMethodNames = {"Biophysical", "Mass", "Economic"};

namespace {

constexpr std::array<Field, 10> kGrowthParameters = {GompertzCoeff, EBW0, EBWm, EBWsl, FAT0,
                                                     FATm, Rwp, Z1prot, Z2lip, ActCoeff};
constexpr std::array<Field, 5> kCoproductFigures = {BW, Lipids, Proteins, EnergyForMaint, Value};

double &growthFigure(GrowthParameters &p, Field field)
{
    switch (field) {
    case GompertzCoeff: return p.Coeff_Gompertz;
    case EBW0: return p.P_0;
    case EBWm: return p.P_m;
    case EBWsl: return p.P_ab;
    case FAT0: return p.FAT_0;
    case FATm: return p.FAT_m;
    case Rwp: return p.Ratio_water_prot;
    case Z1prot: return p.z_1_prot;
    case Z2lip: return p.z_2_lip;
    default: return p.Coeff_act;
    }
}

double &coproductFigure(CoproductFigures &c, Field field)
{
    switch (field) {
    case BW: return c.BW;
    case Lipids: return c.Lipids;
    case Proteins: return c.Protein;
    case EnergyForMaint: return c.E_maint;
    default: return c.Economic_Value;
    }
}

} // namespace

std::vector<ItemParameter> itemParameters(std::size_t coproductCount)
{
    std::vector<ItemParameter> parameters;
    parameters.reserve(kGrowthParameters.size() + kCoproductFigures.size() * coproductCount);
    for (Field field : kGrowthParameters)
        parameters.push_back({field, -1});
    for (std::size_t i = 0; i < coproductCount; ++i)
        for (Field field : kCoproductFigures)
            parameters.push_back({field, static_cast<int>(i)});
    return parameters;
}

std::string parameterTitle(const ItemParameter &parameter) { return titres[parameter.field]; }

std::string parameterCoproduct(const ItemParameter &parameter, const std::vector<CoproductRecord> &records)
{
    return parameter.coproduct < 0 ? std::string() : records[static_cast<std::size_t>(parameter.coproduct)][Coproduct];
}

double &figureOf(ItemInputs &inputs, const ItemParameter &parameter)
{
    if (parameter.coproduct < 0)
        return growthFigure(inputs.parameters, parameter.field);
    return coproductFigure(inputs.coproducts[static_cast<std::size_t>(parameter.coproduct)], parameter.field);
}

ResultLayout::ResultLayout(const std::vector<CoproductRecord> &records, ResultGrouping grouping)
    : m_grouping(grouping)
{
    m_target.reserve(records.size());
    if (grouping == ResultGrouping::ByCoproduct) {
        for (std::size_t i = 0; i < records.size(); ++i) {
            m_names.push_back(records[i][Coproduct]);
            m_target.push_back(static_cast<int>(i));
        }
        return;
    }
    m_names.assign(destinations.begin(), destinations.end());
    for (const CoproductRecord &record : records) {
        int target = -1;
        for (std::size_t d = 0; d < destinations.size(); ++d)
            if (record[Destination] == destinations[d])
                target = static_cast<int>(d);
        m_target.push_back(target);
    }
}

const char *ResultLayout::columnTitle() const
{
    return m_grouping == ResultGrouping::ByCoproduct ? "Co-product" : "Destination";
}

std::vector<MethodShares> ResultLayout::shares(const Alloc_fact &alloc) const
{
    std::vector<MethodShares> results(m_names.size(), MethodShares{0.0, 0.0, 0.0});
    for (std::size_t i = 0; i < m_target.size(); ++i) {
        if (m_target[i] < 0)
            continue;
        MethodShares &r = results[static_cast<std::size_t>(m_target[i])];
        r[0] += alloc.Biophys_alloc_fact[i];
        r[1] += alloc.Mass_alloc_fact[i];
        r[2] += alloc.Eco_alloc_fact[i];
    }
    return results;
}

} // namespace carvalis
