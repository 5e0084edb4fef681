#include "allocation_keys.h"

#include "item_results.h"
#include "number_format.h"

#include <cmath>

// As in the calculation, formulas keep their grouping and sums add their terms
// one by one in record order: the last bits of the results depend on it.

namespace carvalis {

const std::array<const char *, kKeyCount> allocationKeyNames = {
    "Biophysical", "Mass", "Economic", "Dry matter", "Protein", "Energy content",
};

namespace {

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// A field of a calculated item read again for a physical key. The calculation
// has checked that it is a number, but dry matter may still be nan or infinite.
Expected<double> finiteField(const RecordFields &record, Field field)
{
    const std::optional<double> value = parseNumber(record[field]);
    if (!value || !std::isfinite(*value))
        return Problem{"field " + quoted(titres[field]) + " of co-product " + quoted(record[Coproduct]) +
                       " is not a finite number: " + quoted(record[field])};
    return *value;
}

bool excludedFromPhysicalKeys(const RecordFields &record)
{
    return record[Destination] == kDisposal || record[Destination] == kSpreading;
}

// The weight of one co-product by a physical key, from its record and the
// item's energy contents.
struct PhysicalKey {
    AllocationKey key;
    const char *weightName; // in the message when the weights add up to 0
};
constexpr std::array<PhysicalKey, 3> kPhysicalKeys = {{
    {DryMatterKey, "dry-matter"},
    {ProteinKey, "protein"},
    {EnergyContentKey, "energy-content"},
}};

Expected<double> physicalWeight(AllocationKey key, const RecordFields &record, double z_1_prot, double z_2_lip)
{
    if (excludedFromPhysicalKeys(record))
        return 0.0;
    const Expected<double> BW = finiteField(record, Field::BW);
    if (!BW)
        return BW;
    const Field property = key == DryMatterKey ? DryMatter : Proteins;
    const Expected<double> value = finiteField(record, property);
    if (!value)
        return value;
    if (key != EnergyContentKey)
        return *BW * *value;
    const Expected<double> lipids = finiteField(record, Lipids);
    if (!lipids)
        return lipids;
    return *BW * ((*value * z_1_prot) + (*lipids * z_2_lip));
}

Expected<std::vector<double>> physicalShares(const PhysicalKey &key, const ItemView &records)
{
    const RecordFields first = records.fields(0);
    const Expected<double> z_1_prot = finiteField(first, Z1prot);
    const Expected<double> z_2_lip = finiteField(first, Z2lip);
    if (!z_1_prot)
        return z_1_prot.problem();
    if (!z_2_lip)
        return z_2_lip.problem();
    std::vector<double> weights;
    weights.reserve(records.size());
    double total = 0.0;
    for (const RecordFields &record : records) {
        const Expected<double> weight = physicalWeight(key.key, record, *z_1_prot, *z_2_lip);
        if (!weight)
            return weight.problem();
        weights.push_back(*weight);
        total += *weight;
    }
    if (total == 0.0)
        return Problem{std::string("the ") + key.weightName +
                       " weights of the co-products not sent to disposal or spreading add up to 0"};
    if (!std::isfinite(total))
        return Problem{std::string("the ") + key.weightName + " weights of the co-products add up to more than a "
                       "double can hold"};
    for (double &weight : weights)
        weight = weight / total;
    return weights;
}

// Each co-product's part of the empty body weight, as the calculation takes it:
// its BW as a fraction, 0 for "Spreading/Compost", over the sum of those.
std::vector<double> emptyBodyWeightParts(const ItemView &records)
{
    std::vector<double> parts;
    parts.reserve(records.size());
    double total = 0.0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const double BW = records.field(i, Destination) == kSpreading
                              ? 0.0
                              : parseNumber(records.field(i, Field::BW)).value_or(0.0) / 100;
        parts.push_back(BW);
        total += BW;
    }
    for (double &part : parts)
        part = part / total;
    return parts;
}

TableCell text(std::string_view value) { return std::string(value); }

std::string withUnit(const std::string &heading, const std::string &unit)
{
    return unit.empty() ? heading : heading + " (" + unit + ")";
}

} // namespace

std::optional<double> readBurden(std::string_view text)
{
    const std::optional<double> value = parseNumber(text);
    return value && std::isfinite(*value) ? value : std::nullopt;
}

std::vector<double> perKgFactors(const ItemView &records, const std::vector<double> &shares)
{
    const std::vector<double> EBW = emptyBodyWeightParts(records);
    const double P_ab = records.empty() ? 0.0 : parseNumber(records.field(0, EBWsl)).value_or(0.0);
    std::vector<double> perKg(shares.size());
    for (std::size_t i = 0; i < shares.size(); ++i)
        perKg[i] = EBW[i] != 0.0 ? shares[i] / (EBW[i] * P_ab) : 0.0;
    return perKg;
}

DestinationSums sumSharesByDestination(const ItemView &records, const std::vector<double> &shares)
{
    DestinationSums sums{};
    for (std::size_t i = 0; i < records.size(); ++i)
        for (std::size_t d = 0; d < destinations.size(); ++d)
            if (records.field(i, Destination) == destinations[d])
                sums[d] += shares[i];
    return sums;
}

Expected<ItemKeyFactors> computeAllocationKeys(const ItemView &records, const Alloc_fact &alloc)
{
    if (records.empty())
        return Problem{"the item has no co-products"};
    ItemKeyFactors result;
    result.keys[BiophysicalKey] = {alloc.Biophys_alloc_fact, alloc.Biophys_alloc_fact_kg};
    result.keys[MassKey] = {alloc.Mass_alloc_fact, alloc.Mass_alloc_fact_kg};
    result.keys[EconomicKey] = {alloc.Eco_alloc_fact, alloc.Eco_alloc_fact_kg};
    for (const PhysicalKey &key : kPhysicalKeys) {
        Expected<std::vector<double>> shares = physicalShares(key, records);
        if (!shares)
            return shares.problem();
        result.keys[key.key].perKg = perKgFactors(records, *shares);
        result.keys[key.key].shares = std::move(*shares);
    }
    for (std::size_t k = 0; k < kKeyCount; ++k)
        result.byDestination[k] = sumSharesByDestination(records, result.keys[k].shares);
    return result;
}

Expected<ItemKeyFactors> computeAllocationKeys(const ItemView &records)
{
    const Expected<Alloc_fact> alloc = calculateBySpecies(records);
    if (!alloc)
        return alloc.problem();
    return computeAllocationKeys(records, *alloc);
}

std::string itemLabel(const ItemKey &key)
{
    return key.species + " / " + key.breed + " / " + key.category + " / " + key.rearing;
}

ResultTable keysByDestinationTable(const ItemKeyFactors &keys, const std::optional<Burden> &burden)
{
    ResultTable table{"Shares by destination", {"Destination"}, {}};
    for (const char *name : allocationKeyNames)
        table.header.push_back(name);
    if (burden)
        for (const char *name : allocationKeyNames)
            table.header.push_back(withUnit(std::string(name) + " burden", burden->unit));
    for (std::size_t d = 0; d < destinations.size(); ++d) {
        std::vector<TableCell> row{text(alloc_fact_tri_destinations[d])};
        for (std::size_t k = 0; k < kKeyCount; ++k)
            row.emplace_back(keys.byDestination[k][d]);
        if (burden)
            for (std::size_t k = 0; k < kKeyCount; ++k)
                row.emplace_back(burdenOf(keys.byDestination[k][d], burden->perAnimal));
        table.rows.push_back(std::move(row));
    }
    return table;
}

ResultTable keysByCoproductTable(const ItemView &records, const ItemKeyFactors &keys)
{
    ResultTable table{"Shares by co-product", {"Co-product", "Destination"}, {}};
    for (const char *name : allocationKeyNames)
        table.header.push_back(std::string(name) + " share");
    for (const char *name : allocationKeyNames)
        table.header.push_back(std::string(name) + " per kg (share/kg)"); // of the co-product
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::vector<TableCell> row{text(records.field(i, Coproduct)), text(destinationLabel(records.field(i, Destination)))};
        for (const KeyFactors &key : keys.keys)
            row.emplace_back(key.shares[i]);
        for (const KeyFactors &key : keys.keys)
            row.emplace_back(key.perKg[i]);
        table.rows.push_back(std::move(row));
    }
    return table;
}

ResultTable footprintByCoproductTable(const ItemView &records, const ItemKeyFactors &keys,
                                      const Burden &burden)
{
    ResultTable table{"Footprint by co-product", {"Co-product", "Destination"}, {}};
    for (const char *name : allocationKeyNames)
        table.header.push_back(withUnit(std::string(name) + " burden", burden.unit));
    for (const char *name : allocationKeyNames)
        table.header.push_back(withUnit(std::string(name) + " burden per kg", burden.unit + "/kg"));
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::vector<TableCell> row{text(records.field(i, Coproduct)), text(destinationLabel(records.field(i, Destination)))};
        for (const KeyFactors &key : keys.keys)
            row.emplace_back(burdenOf(key.shares[i], burden.perAnimal));
        for (const KeyFactors &key : keys.keys)
            row.emplace_back(burdenOf(key.perKg[i], burden.perAnimal));
        table.rows.push_back(std::move(row));
    }
    return table;
}

ResultTable comparisonTable(const std::vector<ComparedItem> &items, AllocationKey key,
                            const std::optional<Burden> &burden)
{
    ResultTable table{std::string("Comparison by ") + allocationKeyNames[key],
                      {"Species", "Breed", "Category", "Rearing Method"}, {}};
    for (const char *label : alloc_fact_tri_destinations)
        table.header.push_back(label);
    if (burden)
        for (const char *label : alloc_fact_tri_destinations)
            table.header.push_back(withUnit(std::string(label) + " burden", burden->unit));
    table.rows.reserve(items.size());
    for (const ComparedItem &item : items) {
        std::vector<TableCell> row{text(item.key.species), text(item.key.breed), text(item.key.category),
                                   text(item.key.rearing)};
        const DestinationSums &sums = item.keys->byDestination[key];
        for (double share : sums)
            row.emplace_back(share);
        if (burden)
            for (double share : sums)
                row.emplace_back(burdenOf(share, burden->perAnimal));
        table.rows.push_back(std::move(row));
    }
    return table;
}

void addKeysTableHeader(RecordWriter &out, bool byDestination, bool withBurden)
{
    std::vector<std::string_view> header{"Species", "Breed", "Category", "Rearing Method"};
    if (byDestination)
        header.insert(header.end(), {"Destination", "Key", "Share"});
    else
        header.insert(header.end(), {"Co-product", "Destination", "Key", "Share", "Share per kg"});
    if (withBurden)
        header.push_back("Burden");
    if (withBurden && !byDestination)
        header.push_back("Burden per kg");
    out.addRecord(header);
}

void addKeysTableRows(RecordWriter &out, const ItemKey &item, const ItemView &records,
                      const ItemKeyFactors &keys, bool byDestination, const std::optional<double> &burden)
{
    const auto addItem = [&] {
        for (const std::string *field : {&item.species, &item.breed, &item.category, &item.rearing})
            out.addText(*field);
    };
    if (byDestination) {
        for (std::size_t d = 0; d < destinations.size(); ++d) {
            for (std::size_t k = 0; k < kKeyCount; ++k) {
                addItem();
                out.addText(destinations[d]);
                out.addText(allocationKeyNames[k]);
                out.addNumber(keys.byDestination[k][d]);
                if (burden)
                    out.addNumber(burdenOf(keys.byDestination[k][d], *burden));
                out.endRecord();
            }
        }
        return;
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
        for (std::size_t k = 0; k < kKeyCount; ++k) {
            addItem();
            out.addText(records.field(i, Coproduct));
            out.addText(records.field(i, Destination));
            out.addText(allocationKeyNames[k]);
            out.addNumber(keys.keys[k].shares[i]);
            out.addNumber(keys.keys[k].perKg[i]);
            if (burden) {
                out.addNumber(burdenOf(keys.keys[k].shares[i], *burden));
                out.addNumber(burdenOf(keys.keys[k].perKg[i], *burden));
            }
            out.endRecord();
        }
    }
}

} // namespace carvalis
