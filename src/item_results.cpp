/*
 * Turns an item's allocation into output. facteursRow formats each record's co-product,
 * destination, and each method's share and per-kg factor as four-decimal text. sumByDestination
 * adds those shown shares per known destination. computeItemResults runs calculateBySpecies and
 * keeps the rows, the sums, the allocation and the records together. The result table writes one
 * row per co-product under a column list built once.
 */
#include "item_results.h"

#include "number_format.h"
#include "output_columns.h"

namespace carvalis {

// Entry d labels destinations[d]; destinationLabel relies on both arrays having the same order and
// size.
const std::array<const char *, 8> alloc_fact_tri_destinations = {
    "Pet Food", "PAP C3", "Gelatin C3", "C1-C2 for disposal", "Skin tannery C3",
    "Human food", "Fat and greaves C3", "Spreading/Compost",
};

// One colour per destination, in the same order as the labels.
const std::array<const char *, 8> destinationColours = {
    "#C23859", "#C238B5", "#8C38C2", "#386EC2", "#38C2A5", "#98C238", "#C29838", "#C24938",
};

// Blue and orange are told apart by readers of every common colour vision.
const RobustnessColours robustnessColours = {"#4C72B0", "#DD8452", "#A0CBE8", "#1F3A5F"};

// Co-product and destination, then each method's share and each one's factor per kg.
static_assert(std::tuple_size_v<FacteursRow> == 2 + 2 * kMethods.size());

std::string destinationLabel(std::string_view destination)
{
    for (std::size_t d = 0; d < destinations.size(); ++d)
        if (destination == destinations[d])
            return alloc_fact_tri_destinations[d];
    // An unknown destination "X" is labelled "X (in no destination)".
    return std::string(destination) + " (in no destination)";
}

FacteursRow facteursRow(const ItemView &records, const Alloc_fact &alloc, std::size_t i)
{
    FacteursRow row;
    row[0] = records.field(i, Coproduct);
    row[1] = records.field(i, Destination);
    for (std::size_t m = 0; m < kMethods.size(); ++m) {
        // With three methods, the shares go to columns 2 to 4 and the per-kg factors to columns 5
        // to 7.
        row[2 + m] = fourDecimals((alloc.*kMethods[m].shares)[i]);
        row[2 + kMethods.size() + m] = fourDecimals((alloc.*kMethods[m].perKg)[i]);
    }
    return row;
}

std::vector<FacteursRow> buildFacteurs(const ItemView &records, const Alloc_fact &alloc)
{
    std::vector<FacteursRow> rows;
    rows.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        rows.push_back(facteursRow(records, alloc, i));
    return rows;
}

void addToDestinationSums(AllocFactTri &sums, const FacteursRow &row)
{
    // A row whose destination is none of the known ones is left out of every sum.
    const std::optional<std::size_t> d = destinationIndex(row[1]);
    if (!d)
        return;
    // The sums are of the shown four-decimal values, read back as doubles.
    for (std::size_t m = 0; m < kMethods.size(); ++m)
        sums[*d][m] += parseNumber(row[2 + m]).value_or(0.0);
}

AllocFactTri sumByDestination(const std::vector<FacteursRow> &facteurs)
{
    AllocFactTri sums{};
    for (const FacteursRow &row : facteurs)
        addToDestinationSums(sums, row);
    return sums;
}

Expected<ItemResults> computeItemResults(std::vector<CoproductRecord> records)
{
    Expected<Alloc_fact> alloc = calculateBySpecies(records);
    if (!alloc)
        return alloc.problem();
    ItemResults results;
    results.facteurs = buildFacteurs(records, *alloc);
    results.alloc_fact_tri = sumByDestination(results.facteurs);
    // The allocation and records are moved only after the rows and sums have been built from them.
    results.alloc = std::move(alloc).value();
    results.data_individu = std::move(records);
    return results;
}

namespace {

// One co-product of one item.
struct ResultTableRow {
    // Pointers to the caller's key, records and allocation; a row lives only for one writeRow
    // call.
    const ItemKey *item;
    const ItemView *records;
    const Alloc_fact *alloc;
    std::size_t i;
};

OutputColumns<ResultTableRow> resultTableColumns()
{
    OutputColumns<ResultTableRow> columns = joined(itemKeyColumns<ResultTableRow>(), {
        {titres[Coproduct], [](const ResultTableRow &row) -> OutputCell { return row.records->field(row.i, Coproduct); }},
        {titres[Destination], [](const ResultTableRow &row) -> OutputCell { return row.records->field(row.i, Destination); }},
    });
    // Each lambda captures a reference to its kMethods entry, which outlives the cached columns.
    for (const AllocationMethod &method : kMethods)
        columns.push_back({std::string(method.name) + " allocation",
                           [&method](const ResultTableRow &row) -> OutputCell { return (row.alloc->*method.shares)[row.i]; }});
    for (const AllocationMethod &method : kMethods)
        columns.push_back({std::string(method.name) + " allocation per kg",
                           [&method](const ResultTableRow &row) -> OutputCell { return (row.alloc->*method.perKg)[row.i]; }});
    return columns;
}

const OutputColumns<ResultTableRow> &resultTable()
{
    // Built once on first use; the static local's initialization is thread-safe.
    static const OutputColumns<ResultTableRow> columns = resultTableColumns();
    return columns;
}

} // namespace

void addResultTableHeader(TableSink &out) { writeHeader(out, resultTable()); }

void addResultTableRows(TableSink &out, const ItemKey &key, const ItemView &records, const Alloc_fact &alloc)
{
    for (std::size_t i = 0; i < records.size(); ++i)
        writeRow(out, resultTable(), ResultTableRow{&key, &records, &alloc, i});
}

Expected<std::string> computeResultTableRows(const GroupedDatabase &db, const ItemKey &key)
{
    const ItemView records = itemView(db, key);
    const Expected<Alloc_fact> alloc = calculateBySpecies(records);
    if (!alloc)
        return alloc.problem();
    RecordWriter rows;
    addResultTableRows(rows, key, records, *alloc);
    // Only the rows are returned; the header comes separately from addResultTableHeader.
    return rows.takeBytes();
}

} // namespace carvalis
