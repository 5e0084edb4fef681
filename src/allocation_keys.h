#pragma once
// Allocation keys side by side for one item: the three of the calculation
// (biophysical, mass, economic, taken as it computes them) and physical keys by
// a property of each co-product (dry matter, protein, energy content);
// their sums per destination; the footprint that a burden per animal gives each
// co-product and destination; and the tables in which these are shown, written
// and exported.

#include "allocation.h"
#include "coproduct_record.h"
#include "destination_check.h"
#include "item_view.h"
#include "outcome.h"
#include "record_io.h"
#include "result_table.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace carvalis {

// The energy contents of protein and lipid of an item, from its first record.
struct EnergyContents {
    double z_1_prot = 0.0;
    double z_2_lip = 0.0;
};

// What a physical key weighs a co-product's BW by: its content of a property,
// read from its record; fails, naming the field, where that is not a finite
// number.
using PhysicalContent = Expected<double> (*)(const RecordFields &record, const EnergyContents &energy);
Expected<double> dryMatterContent(const RecordFields &record, const EnergyContents &energy);
Expected<double> proteinContent(const RecordFields &record, const EnergyContents &energy);
// Proteins × Z1prot + Lipids × Z2lip.
Expected<double> energyContent(const RecordFields &record, const EnergyContents &energy);

// A key of the calculation: one of its methods, shares and factors per kg as it
// computes them.
struct CalculationKey {
    const AllocationMethod *method;
};
// A physical key: each co-product not sent to disposal or spreading weighs
// BW × its content; its share is its weight over the sum of the weights.
struct PhysicalKey {
    const char *weightName; // in the message when the weights add up to 0
    PhysicalContent content;
};

struct KeyDefinition {
    const char *name;
    std::variant<CalculationKey, PhysicalKey> rule;
};

// The keys in the order they are shown and written.
inline constexpr std::array kAllocationKeys = {
    KeyDefinition{kMethods[0].name, CalculationKey{&kMethods[0]}},
    KeyDefinition{kMethods[1].name, CalculationKey{&kMethods[1]}},
    KeyDefinition{kMethods[2].name, CalculationKey{&kMethods[2]}},
    KeyDefinition{"Dry matter", PhysicalKey{"dry-matter", dryMatterContent}},
    KeyDefinition{"Protein", PhysicalKey{"protein", proteinContent}},
    KeyDefinition{"Energy content", PhysicalKey{"energy-content", energyContent}},
};
constexpr std::size_t kKeyCount = kAllocationKeys.size();

inline constexpr std::array<const char *, kKeyCount> allocationKeyNames = [] {
    std::array<const char *, kKeyCount> names{};
    for (std::size_t k = 0; k < kKeyCount; ++k)
        names[k] = kAllocationKeys[k].name;
    return names;
}();

// The keys that code names, by their place in kAllocationKeys.
enum AllocationKey : int { BiophysicalKey, MassKey, EconomicKey, DryMatterKey, ProteinKey, EnergyContentKey };
static_assert(EnergyContentKey < kKeyCount);

// One key's share of the item and factor per kg, per co-product in record order.
struct KeyFactors {
    std::vector<double> shares;
    std::vector<double> perKg;
};

// Sums over the eight destinations of the vocabulary, in its order, then the
// sum of the shares in no destination (destination_check.h).
using DestinationSums = std::array<double, kDestinationPlaces>;

struct ItemKeyFactors {
    std::array<KeyFactors, kKeyCount> keys;
    std::array<DestinationSums, kKeyCount> byDestination;
    // The places its tables by destination show (destinationPlaceCount).
    std::size_t destinationPlaces = kNoDestinationPlace;
};

// The keys of an item whose calculation has given `alloc`; fails, with the
// reason in words, when a physical key's weights add up to 0 or a property read
// for it is not a finite number.
Expected<ItemKeyFactors> computeAllocationKeys(const ItemView &records, const Alloc_fact &alloc);
// The same, running the item's calculation first.
Expected<ItemKeyFactors> computeAllocationKeys(const ItemView &records);

// Each co-product's mass per animal in kg, the divisor of its factors per kg:
// its part of the empty body weight times the slaughter weight EBWsl, as the
// calculation takes them (0 for "Spreading/Compost"). The records are those of a
// calculated item, so every field read is a number.
std::vector<double> coproductMasses(const ItemView &records);

// Each co-product's share divided by its mass (above), as the calculation's
// factors per kg; 0 where the mass is 0.
std::vector<double> perKgFactors(const ItemView &records, const std::vector<double> &shares);

// The shares of the co-products of each destination, added in record order; the
// shares of co-products in no destination are added in the last place.
DestinationSums sumSharesByDestination(const ItemView &records,
                                       const std::vector<double> &shares);

// A burden per animal as typed: a finite number in the system's number syntax
// ('.' as decimal mark whatever the locale), or nothing.
std::optional<double> readBurden(std::string_view text);

// The burden that a factor (a share or a factor per kg) gives for a burden per animal.
inline double burdenOf(double factor, double burden) { return factor * burden; }

// A burden per animal and the unit in which it is given (free text, shown in headers).
struct Burden {
    double perAnimal = 0.0;
    std::string unit;
};

// The tables of one item: shares per destination and key (with each
// destination's burden when one is given); shares and factors per kg per
// co-product and key; burden and burden per kg per co-product and key.
ResultTable keysByDestinationTable(const ItemKeyFactors &keys, const std::optional<Burden> &burden);
ResultTable keysByCoproductTable(const ItemView &records, const ItemKeyFactors &keys);
ResultTable footprintByCoproductTable(const ItemView &records, const ItemKeyFactors &keys,
                                      const Burden &burden);

// Several items side by side for one key: each item's destination shares, one
// row per item in the order given; the shares in no destination have a column
// when an item has any. Shares only: a burden per animal is one item's own, so
// none typed for one item is applied to the others.
struct ComparedItem {
    ItemKey key;
    const ItemKeyFactors *keys;
};
ResultTable comparisonTable(const std::vector<ComparedItem> &items, AllocationKey key);

// An item's name in one line: "Species / Breed / Category / Rearing Method".
std::string itemLabel(const ItemKey &key);

// The command line's long tables: one row per co-product (or destination) and
// key, keys in their order, after the item's four texts; burden columns when a
// burden is given. The header is written once, the rows once per item.
void addKeysTableHeader(TableSink &out, bool byDestination, bool withBurden);
void addKeysTableRows(TableSink &out, const ItemKey &item, const ItemView &records,
                      const ItemKeyFactors &keys, bool byDestination, const std::optional<double> &burden);

} // namespace carvalis
