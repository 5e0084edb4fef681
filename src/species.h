#pragma once
// The species that can be calculated: each one's name, as field 0 of an item's
// records holds it, and its calculation from the item's figures. The choice of
// an item's calculation, the studies (which run that same calculation again on
// changed figures) and every list of the species in messages go by this table.

#include "allocation.h"
#include "item_inputs.h"
#include "item_view.h"
#include "outcome.h"

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace carvalis {

// A species' calculation, from the figures of one item.
using SpeciesCalculation = Expected<Alloc_fact> (*)(const ItemInputs &inputs);

struct SpeciesEntry {
    std::string_view name;
    SpeciesCalculation calculate;
};

// The three species share one calculation; a species with a model of its own
// names its own function.
inline constexpr SpeciesEntry kBovine{"Bovine", computeAllocationFromInputs};
inline constexpr SpeciesEntry kOvine{"Ovine", computeAllocationFromInputs};
inline constexpr SpeciesEntry kCalf{"Calf", computeAllocationFromInputs};

// The species an item may be calculated as, in the order messages list them.
// Functions that choose by species take the table, so that a test can stand a
// species in.
using SpeciesTable = std::span<const SpeciesEntry>;
inline constexpr std::array<SpeciesEntry, 3> kCalculableSpecies = {kBovine, kOvine, kCalf};

// The species of `table` named `name`, or none.
const SpeciesEntry *findSpecies(std::string_view name, SpeciesTable table = kCalculableSpecies);

// The names of `table` for a sentence: "Bovine, Ovine and Calf" with `lastJoin`
// "and".
std::string speciesList(std::string_view lastJoin, SpeciesTable table = kCalculableSpecies);

// The calculation of `species` on the records of one item (n >= 1).
Expected<Alloc_fact> calculateAs(const SpeciesEntry &species, const ItemView &records);

// An item ready to be calculated, again and again on changed figures: the
// calculation of its species and its figures as read (they view the records'
// co-product texts, so the records must outlive them).
struct CalculableItem {
    SpeciesCalculation calculate;
    ItemInputs inputs;
};

// The item whose records are `records`, its species that of the first record;
// fails for an item without records, a species outside `table` and a field that
// cannot be read.
Expected<CalculableItem> calculableItem(const ItemView &records, SpeciesTable table = kCalculableSpecies);

// The results of the item by the calculation of its species, or why there are none.
Expected<Alloc_fact> calculateBySpecies(const ItemView &records, SpeciesTable table = kCalculableSpecies);

} // namespace carvalis
