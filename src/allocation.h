#pragma once
// The allocation calculation shared by the three species entry points: a
// day-by-day growth model for the biophysical method, plus the mass and economic
// methods. A pure function of the records of one item.
//
// Every number is read from its field text by parseNumber. A field that takes
// part in the result (BW, lipids, proteins, energy for maintenance and value of
// every record; the growth parameters of the first record except FATsl) must be
// finite: nan or inf there would only turn the results into NaN, so it is refused
// with the field named. Water, dry matter and FATsl must read as numbers but may
// be nan or inf, since they take no part.
//
// Every divisor is compared with zero before its division; a zero divisor (a
// negative zero included) fails the calculation with the condition in words. On
// each of the 10,000 days of the growth table the two exponentials must be
// finite, the number under the square root must not be negative and the body
// weight must be finite. As a last guard, a result that still comes out NaN or
// infinite (sums that overflow) fails too, so the caller only ever sees finite
// numbers.

#include "coproduct_record.h"
#include "item_view.h"
#include "outcome.h"

#include <string_view>
#include <vector>

namespace carvalis {

// Six lists, one double per record, in record order.
struct Alloc_fact {
    std::vector<double> Biophys_alloc_fact;
    std::vector<double> Mass_alloc_fact;
    std::vector<double> Eco_alloc_fact;
    std::vector<double> Biophys_alloc_fact_kg;
    std::vector<double> Mass_alloc_fact_kg;
    std::vector<double> Eco_alloc_fact_kg;
};

// Whether the calculation reads `field` as a finite number (see above). Only the
// growth parameters of an item's first record are read, but every record of an
// item holds the same.
bool takesPartInCalculation(Field field);

// Number of days of the growth table, day 0 being birth.
constexpr int kGrowthDays = 10000;

// The factors together with the figures of the growth model that explain them:
// the energies see the growth table only through the last three.
struct AllocationDetail {
    Alloc_fact factors;
    int jour = 0;                  // slaughter day, 1 ... kGrowthDays - 1
    double EBW_pourcentage = 0.0;  // part of the body weight not spread or composted
    double sumPROT = 0.0;          // body protein summed over days 0 to jour
    double PROT_gain = 0.0;        // body protein of day jour minus that of day 0
    double LIP_gain = 0.0;         // body lipid of day jour minus that of day 0
};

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

// Reads and checks the fields of one item's records (n >= 1) as the
// calculation does, with the same problems.
Expected<ItemInputs> readItemInputs(const ItemView &records);

// The calculation from figures: the result, bit for bit, and the problem, word
// for word, of computeAllocation on records whose fields hold the shortest
// round-trip texts of these figures.
Expected<Alloc_fact> computeAllocationFromInputs(const ItemInputs &inputs);

// Computes the three allocations of one item's records (n >= 1), or says in
// words for the user why it cannot.
Expected<Alloc_fact> computeAllocation(const ItemView &records);

// The same calculation, keeping the slaughter day and the empty-body-weight part.
Expected<AllocationDetail> computeAllocationDetail(const ItemView &records);

} // namespace carvalis
