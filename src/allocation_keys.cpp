/*
 * Derives allocation keys for one item and lays them out as tables and export rows. A key either
 * reuses two lists of a finished allocation or is recomputed from a physical content of each
 * co-product: its BW times the key's content, normalised to shares. Shares are divided by each
 * co-product's mass to give factors per kg, and summed by destination. computeAllocationKeys fills
 * an ItemKeyFactors from which every table function reads. Header and rows for export must be
 * built with the same byDestination and burden choice so that their columns match.
 */
#include "allocation_keys.h"

#include "errors.h"
#include "item_results.h"
#include "number_format.h"
#include "output_columns.h"

#include <algorithm>
#include <cmath>

// As in the calculation, formulas keep their grouping and sums add their terms
// one by one in record order: the last bits of the results depend on it.

namespace carvalis {

namespace {

// A field of a calculated item read again for a physical key. The calculation
// has checked that it is a number, but dry matter may still be nan or infinite.
Expected<double> finiteField(const RecordFields &record, Field field)
{
    // A text that does not parse and one that parses to nan or an infinity give the same problem,
    // naming the field's title, the co-product and the raw text.
    const std::optional<double> value = parseNumber(record[field]);
    if (!value || !std::isfinite(*value))
        return Problem{"field " + quotedForMessage(titres[field]) + " of co-product " + quotedForMessage(record[Coproduct])
                       + " is not a finite number: " + quotedForMessage(record[field])};
    return *value;
}

bool excludedFromPhysicalKeys(const RecordFields &record)
{
    // Only these two destinations are matched; every other destination, unknown ones included,
    // takes part in the physical keys.
    return record[Destination] == kDisposal || record[Destination] == kSpreading;
}

Expected<double> physicalWeight(const PhysicalKey &key, const RecordFields &record, const EnergyContents &energy)
{
    // Returns before reading BW, so an excluded co-product's fields are never checked and its
    // weight is exactly 0.
    if (excludedFromPhysicalKeys(record))
        return 0.0;
    const Expected<double> BW = finiteField(record, Field::BW);
    if (!BW)
        return BW;
    const Expected<double> content = key.content(record, energy);
    if (!content)
        return content;
    // The product of two finite numbers can still overflow to an infinity; physicalShares catches
    // that through its total.
    return *BW * *content;
}

Expected<std::vector<double>> physicalShares(const PhysicalKey &key, const ItemView &records)
{
    // The two energy coefficients come from the first record only; the caller guarantees at least
    // one record.
    const RecordFields first = records.fields(0);
    const Expected<double> z_1_prot = finiteField(first, Z1prot);
    const Expected<double> z_2_lip = finiteField(first, Z2lip);
    // Both fields are read before either is checked, and the protein coefficient's problem is
    // reported first when both fail.
    if (!z_1_prot)
        return z_1_prot.problem();
    if (!z_2_lip)
        return z_2_lip.problem();
    const EnergyContents energy{*z_1_prot, *z_2_lip};
    std::vector<double> weights;
    weights.reserve(records.size());
    double total = 0.0;
    for (const RecordFields &record : records) {
        const Expected<double> weight = physicalWeight(key, record, energy);
        if (!weight)
            return weight.problem();
        weights.push_back(*weight);
        // The total is summed term by term in record order, as the calculation sums, so the last
        // bits of the shares match it.
        total += *weight;
    }
    // A zero total is tested before finiteness, so an item whose co-products are all excluded gets
    // this message rather than the overflow one. A nan total fails the next test.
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

// The shares and factors per kg of one key.
Expected<KeyFactors> keyFactors(const KeyDefinition &key, const ItemView &records, const Alloc_fact &alloc)
{
    struct Rule {
        const ItemView &records;
        const Alloc_fact &alloc;

        Expected<KeyFactors> operator()(const CalculationKey &key) const
        {
            // A calculation key copies the shares and per-kg lists of its method out of the
            // finished allocation through the member pointers, so nothing is recomputed.
            return KeyFactors{alloc.*key.method->shares, alloc.*key.method->perKg};
        }
        Expected<KeyFactors> operator()(const PhysicalKey &key) const
        {
            Expected<std::vector<double>> shares = physicalShares(key, records);
            if (!shares)
                return shares.problem();
            // Per-kg factors of a physical key use the same masses as the calculation, including
            // excluded co-products, whose share is 0 and so whose factor is 0.
            std::vector<double> perKg = perKgFactors(records, *shares);
            return KeyFactors{std::move(*shares), std::move(perKg)};
        }
    };
    return std::visit(Rule{records, alloc}, key.rule);
}

// Each co-product's part of the empty body weight, as the calculation takes it:
// its BW as a fraction, 0 for "Spreading/Compost", over the sum of those.
std::vector<double> emptyBodyWeightParts(const ItemView &records)
{
    std::vector<double> parts;
    parts.reserve(records.size());
    double total = 0.0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // An unreadable BW counts as 0 here without a problem, and only spreading is zeroed:
        // disposal keeps its part, unlike in the physical keys. BW is a percentage, so 60 becomes
        // 0.6.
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

Expected<double> dryMatterContent(const RecordFields &record, const EnergyContents &)
{
    return finiteField(record, DryMatter);
}

Expected<double> proteinContent(const RecordFields &record, const EnergyContents &)
{
    return finiteField(record, Proteins);
}

Expected<double> energyContent(const RecordFields &record, const EnergyContents &energy)
{
    const Expected<double> protein = finiteField(record, Proteins);
    if (!protein)
        return protein;
    const Expected<double> lipids = finiteField(record, Lipids);
    if (!lipids)
        return lipids;
    return (*protein * energy.z_1_prot) + (*lipids * energy.z_2_lip);
}

std::optional<double> readBurden(std::string_view text)
{
    const std::optional<double> value = parseNumber(text);
    return value && std::isfinite(*value) ? value : std::nullopt;
}

std::vector<double> coproductMasses(const ItemView &records)
{
    std::vector<double> masses = emptyBodyWeightParts(records);
    // The empty body weight at slaughter is read from the first record and treated as 0 if missing
    // or unreadable. Example: parts 0.667 and 0.333 with 450 give masses 300 and 150.
    const double P_ab = records.empty() ? 0.0 : parseNumber(records.field(0, EBWsl)).value_or(0.0);
    for (double &mass : masses)
        mass = mass * P_ab;
    return masses;
}

// The calculation has refused an item where a part of the empty body weight that
// is not 0 gives a mass of 0, so a mass of 0 is a part of 0.
std::vector<double> perKgFactors(const ItemView &records, const std::vector<double> &shares)
{
    const std::vector<double> masses = coproductMasses(records);
    std::vector<double> perKg(shares.size());
    for (std::size_t i = 0; i < shares.size(); ++i)
        perKg[i] = masses[i] != 0.0 ? shares[i] / masses[i] : 0.0;
    return perKg;
}

DestinationSums sumSharesByDestination(const ItemView &records, const std::vector<double> &shares)
{
    DestinationSums sums{};
    for (std::size_t i = 0; i < records.size(); ++i)
        sums[destinationPlace(records.field(i, Destination))] += shares[i];
    return sums;
}

Expected<ItemKeyFactors> computeAllocationKeys(const ItemView &records, const Alloc_fact &alloc)
{
    // The per-record lists below all index records by position, so an empty item is refused before
    // any key is built.
    if (records.empty())
        return Problem{"the item has no co-products"};
    ItemKeyFactors result;
    for (std::size_t k = 0; k < kKeyCount; ++k) {
        // Keys are built in kAllocationKeys order and the first key that fails stops the item with
        // its problem; no partial result is returned.
        Expected<KeyFactors> factors = keyFactors(kAllocationKeys[k], records, alloc);
        if (!factors)
            return factors.problem();
        result.keys[k] = std::move(*factors);
    }
    // Destination sums are taken only once every key has succeeded.
    for (std::size_t k = 0; k < kKeyCount; ++k)
        result.byDestination[k] = sumSharesByDestination(records, result.keys[k].shares);
    result.destinationPlaces = destinationPlaceCount(records);
    return result;
}

Expected<ItemKeyFactors> computeAllocationKeys(const ItemView &records)
{
    // Runs the species calculation first; its problem, if any, is passed on unchanged.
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
    for (std::size_t d = 0; d < keys.destinationPlaces; ++d) {
        std::vector<TableCell> row{text(destinationPlaceLabel(d))};
        for (std::size_t k = 0; k < kKeyCount; ++k)
            row.emplace_back(keys.byDestination[k][d]);
        if (burden)
            for (std::size_t k = 0; k < kKeyCount; ++k)
                row.emplace_back(burdenOf(keys.byDestination[k][d], burden->perAnimal));
        table.rows.push_back(std::move(row));
    }
    // Burdens are quantities of the unit, not parts of 1.
    table.setStyle(1 + kKeyCount, table.header.size(), NumberStyle::Significant);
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
    // Only the per-kg columns are set to significant figures; the share columns keep the table's
    // default style.
    table.setStyle(2 + kKeyCount, table.header.size(), NumberStyle::Significant);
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
    // Every numeric column here is a burden, so all are styled from the first column after the
    // co-product and destination.
    table.setStyle(2, table.header.size(), NumberStyle::Significant);
    return table;
}

ResultTable comparisonTable(const std::vector<ComparedItem> &items, AllocationKey key)
{
    ResultTable table{std::string("Comparison by ") + allocationKeyNames[key],
                      {"Species", "Breed", "Category", "Rearing Method"}, {}};
    // The table is as wide as the item with the most destination places; an item with fewer shows
    // its zero sums in the extra columns.
    std::size_t places = kNoDestinationPlace;
    for (const ComparedItem &item : items)
        places = std::max(places, item.keys->destinationPlaces);
    for (std::size_t d = 0; d < places; ++d)
        table.header.push_back(std::string(destinationPlaceLabel(d)));
    table.rows.reserve(items.size());
    for (const ComparedItem &item : items) {
        std::vector<TableCell> row{text(item.key.species), text(item.key.breed), text(item.key.category),
                                   text(item.key.rearing)};
        // Each row reads only the chosen key's sums; items must hold computed keys, as item.keys
        // is dereferenced without a check.
        const DestinationSums &sums = item.keys->byDestination[key];
        for (std::size_t d = 0; d < places; ++d)
            row.emplace_back(sums[d]);
        table.rows.push_back(std::move(row));
    }
    return table;
}

namespace {

// One key of one co-product, or of one destination.
struct KeysRow {
    const ItemKey *item;
    const ItemView *records;
    const ItemKeyFactors *keys;
    // In a destination table this indexes byDestination, otherwise the records and the per-record
    // lists, so it must match the table kind.
    std::size_t place; // record index, or destination index
    std::size_t key;
    // Set to 0 when the item has no burden; burden columns are then absent, so it is not read.
    double burden;     // per animal, when the table has burden columns
};

OutputCell keyName(const KeysRow &row) { return std::string_view(allocationKeyNames[row.key]); }

const KeyFactors &factorsOf(const KeysRow &row) { return row.keys->keys[row.key]; }

double destinationShare(const KeysRow &row) { return row.keys->byDestination[row.key][row.place]; }

OutputColumns<KeysRow> keysColumns(bool byDestination, bool withBurden)
{
    // Every table starts with the item's identifying columns, then the columns of its kind.
    OutputColumns<KeysRow> columns = itemKeyColumns<KeysRow>();
    if (byDestination) {
        // Destination rows show the place's name and its summed share; they have no per-kg column
        // because per-kg factors exist only per co-product.
        columns = joined(std::move(columns), {
            {titres[Destination], [](const KeysRow &row) -> OutputCell { return destinationPlaceName(row.place); }},
            {"Key", keyName},
            {"Share", [](const KeysRow &row) -> OutputCell { return destinationShare(row); }},
        });
        if (withBurden)
            columns.push_back({"Burden", [](const KeysRow &row) -> OutputCell {
                                   return burdenOf(destinationShare(row), row.burden);
                               }});
        return columns;
    }
    columns = joined(std::move(columns), {
        {titres[Coproduct], [](const KeysRow &row) -> OutputCell { return row.records->field(row.place, Coproduct); }},
        {titres[Destination], [](const KeysRow &row) -> OutputCell { return row.records->field(row.place, Destination); }},
        {"Key", keyName},
        {"Share", [](const KeysRow &row) -> OutputCell { return factorsOf(row).shares[row.place]; }},
        {"Share per kg", [](const KeysRow &row) -> OutputCell { return factorsOf(row).perKg[row.place]; }},
    });
    if (withBurden)
        columns = joined(std::move(columns), {
            {"Burden", [](const KeysRow &row) -> OutputCell { return burdenOf(factorsOf(row).shares[row.place], row.burden); }},
            {"Burden per kg", [](const KeysRow &row) -> OutputCell { return burdenOf(factorsOf(row).perKg[row.place], row.burden); }},
        });
    return columns;
}

} // namespace

void addKeysTableHeader(TableSink &out, bool byDestination, bool withBurden)
{
    writeHeader(out, keysColumns(byDestination, withBurden));
}

void addKeysTableRows(TableSink &out, const ItemKey &item, const ItemView &records,
                      const ItemKeyFactors &keys, bool byDestination, const std::optional<double> &burden)
{
    // The columns are rebuilt from the same two choices as addKeysTableHeader, which keeps the row
    // cells aligned with the header written earlier.
    const OutputColumns<KeysRow> columns = keysColumns(byDestination, burden.has_value());
    const std::size_t places = byDestination ? keys.destinationPlaces : records.size();
    // Rows come place by place with all keys of a place together: three co-products and kKeyCount
    // keys give three runs of kKeyCount rows.
    for (std::size_t place = 0; place < places; ++place)
        for (std::size_t k = 0; k < kKeyCount; ++k)
            writeRow(out, columns, KeysRow{&item, &records, &keys, place, k, burden.value_or(0.0)});
}

} // namespace carvalis
