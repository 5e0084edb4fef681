#pragma once
// Six allocation keys side by side for one item: the three of the calculation
// (biophysical, mass, economic, taken as it computes them) and three physical
// keys by a property of each co-product (dry matter, protein, energy content);
// their sums per destination; the footprint that a burden per animal gives each
// co-product and destination; and the tables in which these are shown, written
// and exported.

#include "allocation.h"
#include "coproduct_record.h"
#include "item_view.h"
#include "outcome.h"
#include "record_io.h"
#include "result_table.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace carvalis {

enum AllocationKey : int { BiophysicalKey, MassKey, EconomicKey, DryMatterKey, ProteinKey, EnergyContentKey };
constexpr std::size_t kKeyCount = 6;
extern const std::array<const char *, kKeyCount> allocationKeyNames;

// One key's share of the item and factor per kg, per co-product in record order.
struct KeyFactors {
    std::vector<double> shares;
    std::vector<double> perKg;
};

// Sums over the eight destinations of the vocabulary, in its order.
using DestinationSums = std::array<double, 8>;

struct ItemKeyFactors {
    std::array<KeyFactors, kKeyCount> keys;
    std::array<DestinationSums, kKeyCount> byDestination;
};

// The six keys of an item whose calculation has given `alloc`; fails, with the
// reason in words, when a physical key's weights add up to 0 or a property read
// for it is not a finite number.
Expected<ItemKeyFactors> computeAllocationKeys(const ItemView &records, const Alloc_fact &alloc);
// The same, running the item's calculation first.
Expected<ItemKeyFactors> computeAllocationKeys(const ItemView &records);

// Each co-product's share divided by its part of the empty body weight times the
// slaughter weight, as the calculation's factors per kg; 0 where that part is 0.
// The records are those of a calculated item, so every field read is a number.
std::vector<double> perKgFactors(const ItemView &records, const std::vector<double> &shares);

// The shares of the co-products of each destination, added in record order; a
// destination outside the vocabulary counts nowhere.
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

// Several items side by side for one key: each item's destination shares (and
// burdens, when a burden is given), one row per item in the order given.
struct ComparedItem {
    ItemKey key;
    const ItemKeyFactors *keys;
};
ResultTable comparisonTable(const std::vector<ComparedItem> &items, AllocationKey key,
                            const std::optional<Burden> &burden);

// An item's name in one line: "Species / Breed / Category / Rearing Method".
std::string itemLabel(const ItemKey &key);

// The command line's long tables: one row per co-product (or destination) and
// key, keys in their order, after the item's four texts; burden columns when a
// burden is given. The header is written once, the rows once per item.
void addKeysTableHeader(RecordWriter &out, bool byDestination, bool withBurden);
void addKeysTableRows(RecordWriter &out, const ItemKey &item, const ItemView &records,
                      const ItemKeyFactors &keys, bool byDestination, const std::optional<double> &burden);

} // namespace carvalis
