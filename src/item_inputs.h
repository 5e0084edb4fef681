#pragma once
// The figures of one item that the calculation reads, and the one table of the
// fields they come from: in which order they are read, where each figure goes
// and which take part in the result. The reader, the check of figures that did
// not come from texts, the studies' parameters and the ranges file all go by it.
//
// Every number is read from its field text by parseNumber. A field that takes
// part in the result must be finite: nan or inf there would only turn the
// results into NaN, so it is refused with the field named. Water, dry matter and
// FATsl must read as numbers but may be nan or inf, since they take no part.

#include "coproduct_record.h"
#include "item_view.h"
#include "outcome.h"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace carvalis {

// What the calculation reads of one record. `name` views the record's
// co-product text, for messages: the record must outlive the figures.
struct CoproductFigures {
    std::string_view name;
    bool spreading = false;
    bool disposal = false;
    double BW = 0.0;
    double Lipids = 0.0;
    double Protein = 0.0;
    double E_maint = 0.0;
    double Economic_Value = 0.0;
};

// The item-wide parameters, taken from the first record.
struct GrowthParameters {
    double Coeff_Gompertz = 0.0;
    double P_0 = 0.0;
    double P_m = 0.0;
    double P_ab = 0.0;
    double FAT_0 = 0.0;
    double FAT_m = 0.0;
    double Ratio_water_prot = 0.0;
    double z_1_prot = 0.0;
    double z_2_lip = 0.0;
    double Coeff_act = 0.0;
};

// The numbers of one item, read once, for callers that run the calculation many
// times on changed figures without writing and reading texts again.
struct ItemInputs {
    GrowthParameters parameters;
    std::vector<CoproductFigures> coproducts;
};

// One field that the calculation reads, and the member of `Figures` its figure
// goes to; none for a field that must read as a number but takes no part.
template <class Figures>
struct InputField {
    Field field;
    double Figures::*figure;

    constexpr bool takesPart() const { return figure != nullptr; }
};

// The fields in the order they are read, which decides the field a problem
// names: the growth parameters of an item's first record (only the first is
// read; every record of an item holds the same), then each record's figures.
inline constexpr std::array<InputField<GrowthParameters>, 11> kGrowthFields = {{
    {GompertzCoeff, &GrowthParameters::Coeff_Gompertz},
    {EBW0, &GrowthParameters::P_0},
    {EBWm, &GrowthParameters::P_m},
    {EBWsl, &GrowthParameters::P_ab},
    {FAT0, &GrowthParameters::FAT_0},
    {FATm, &GrowthParameters::FAT_m},
    {FATsl, nullptr},
    {Rwp, &GrowthParameters::Ratio_water_prot},
    {Z1prot, &GrowthParameters::z_1_prot},
    {Z2lip, &GrowthParameters::z_2_lip},
    {ActCoeff, &GrowthParameters::Coeff_act},
}};
inline constexpr std::array<InputField<CoproductFigures>, 7> kCoproductFields = {{
    {BW, &CoproductFigures::BW},
    {Water, nullptr},
    {DryMatter, nullptr},
    {Lipids, &CoproductFigures::Lipids},
    {Proteins, &CoproductFigures::Protein},
    {EnergyForMaint, &CoproductFigures::E_maint},
    {Value, &CoproductFigures::Economic_Value},
}};

// Whose figure a field that takes part is: the item's (a growth parameter) or
// each co-product's.
enum class InputOwner { Item, Coproduct };
// Nothing for a field that takes no part in the calculation.
std::optional<InputOwner> inputOwner(Field field);

// Whether the calculation reads `field` as a finite number (see above).
inline bool takesPartInCalculation(Field field) { return inputOwner(field).has_value(); }

// The figure of a field that takes part; `field` must be one of the table's
// fields that take part for that owner.
double &inputFigure(GrowthParameters &parameters, Field field);
double &inputFigure(CoproductFigures &coproduct, Field field);

// Reads and checks the fields of one item's records (n >= 1) as the
// calculation does, with the same problems.
Expected<ItemInputs> readItemInputs(const ItemView &records);

// Figures that did not come from texts, refused as reading their shortest
// round-trip texts would refuse them, field by field in the reading order
// (at least one co-product).
Outcome checkFiniteInputs(const ItemInputs &inputs);

} // namespace carvalis
