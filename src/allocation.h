#pragma once
// The allocation calculation shared by the species (see species.h): a
// day-by-day growth model for the biophysical method, plus the mass and economic
// methods. A pure function of the figures of one item, read from its records as
// item_inputs.h tells.
//
// Every divisor is compared with zero before its division; a zero divisor (a
// negative zero included) fails the calculation with the condition in words. On
// each of the 10,000 days of the growth table the two exponentials must be
// finite, the number under the square root must not be negative and the body
// weight must be finite. As a last guard, a result that still comes out NaN or
// infinite (sums that overflow) fails too, so the caller only ever sees finite
// numbers.

#include "coproduct_record.h"
#include "item_inputs.h"
#include "item_view.h"
#include "outcome.h"

#include <array>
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

// The three methods in their order, each with its two lists.
struct AllocationMethod {
    const char *name;
    std::vector<double> Alloc_fact::*shares;
    std::vector<double> Alloc_fact::*perKg;
};
inline constexpr std::array<AllocationMethod, 3> kMethods = {{
    {"Biophysical", &Alloc_fact::Biophys_alloc_fact, &Alloc_fact::Biophys_alloc_fact_kg},
    {"Mass", &Alloc_fact::Mass_alloc_fact, &Alloc_fact::Mass_alloc_fact_kg},
    {"Economic", &Alloc_fact::Eco_alloc_fact, &Alloc_fact::Eco_alloc_fact_kg},
}};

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
