#pragma once
// The allocation calculation shared by the three species entry points: a
// day-by-day growth model for the biophysical method, plus the mass and economic
// methods. A pure function of the records of one item.

#include "coproduct_record.h"
#include "outcome.h"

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

// Computes the three allocations of one item's records (n >= 1), or says in
// words for the user why it cannot.
Expected<Alloc_fact> computeAllocation(const std::vector<CoproductRecord> &records);

} // namespace carvalis
