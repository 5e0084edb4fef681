#include "item_results.h"

#include "Fonction_Calcul_Bovin.h"
#include "Fonction_Calcul_Ovin.h"
#include "Fonction_Calcul_Veau.h"
#include "number_format.h"

namespace carvalis {

const std::array<const char *, 8> alloc_fact_tri_destinations = {
    "Pet Food", "PAP C3", "Gelatin C3", "C1-C2 for disposal", "Skin tannery C3",
    "Human food", "Fat and greaves C3", "Spreading/Compost",
};

std::string_view destinationLabel(std::string_view destination)
{
    for (std::size_t d = 0; d < destinations.size(); ++d)
        if (destination == destinations[d])
            return alloc_fact_tri_destinations[d];
    return destination;
}

Expected<Alloc_fact> calculateBySpecies(const ItemView &records)
{
    if (records.empty())
        return Problem{"the item has no records"};
    const std::string_view species = records.field(0, Species);
    if (species == "Bovine")
        return calcul_bovin(records);
    if (species == "Ovine")
        return calcul_ovin(records);
    if (species == "Calf")
        return calcul_veau(records);
    return Problem{"no calculation exists for the species \"" + std::string(species) +
                   "\"; only Bovine, Ovine and Calf can be calculated"};
}

FacteursRow facteursRow(const ItemView &records, const Alloc_fact &alloc, std::size_t i)
{
    return {std::string(records.field(i, Coproduct)), std::string(records.field(i, Destination)),
            fourDecimals(alloc.Biophys_alloc_fact[i]), fourDecimals(alloc.Mass_alloc_fact[i]),
            fourDecimals(alloc.Eco_alloc_fact[i]), fourDecimals(alloc.Biophys_alloc_fact_kg[i]),
            fourDecimals(alloc.Mass_alloc_fact_kg[i]), fourDecimals(alloc.Eco_alloc_fact_kg[i])};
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
    for (std::size_t d = 0; d < destinations.size(); ++d) {
        if (row[1] != destinations[d])
            continue;
        // The sums are of the shown four-decimal values, read back as doubles.
        for (std::size_t m = 0; m < 3; ++m)
            sums[d][m] += parseNumber(row[2 + m]).value_or(0.0);
    }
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
    results.alloc = std::move(alloc).value();
    results.data_individu = std::move(records);
    return results;
}

void addResultTableHeader(RecordWriter &out)
{
    out.addRecord(std::vector<std::string_view>{
        "Species", "Breed", "Category", "Rearing Method", "Co-product", "Destination", "Biophysical allocation",
        "Mass allocation", "Economic allocation", "Biophysical allocation per kg", "Mass allocation per kg",
        "Economic allocation per kg"});
}

void addResultTableRows(RecordWriter &out, const ItemKey &key, const ItemView &records, const Alloc_fact &alloc)
{
    for (std::size_t i = 0; i < records.size(); ++i) {
        for (const std::string_view text : {std::string_view(key.species), std::string_view(key.breed),
                                            std::string_view(key.category), std::string_view(key.rearing),
                                            records.field(i, Coproduct), records.field(i, Destination)})
            out.addText(text);
        for (const std::vector<double> *list :
             {&alloc.Biophys_alloc_fact, &alloc.Mass_alloc_fact, &alloc.Eco_alloc_fact,
              &alloc.Biophys_alloc_fact_kg, &alloc.Mass_alloc_fact_kg, &alloc.Eco_alloc_fact_kg})
            out.addNumber((*list)[i]);
        out.endRecord();
    }
}

Expected<std::string> computeResultTableRows(const GroupedDatabase &db, const ItemKey &key)
{
    const ItemView records = itemView(db, key);
    const Expected<Alloc_fact> alloc = calculateBySpecies(records);
    if (!alloc)
        return alloc.problem();
    RecordWriter rows;
    addResultTableRows(rows, key, records, *alloc);
    return rows.takeBytes();
}

} // namespace carvalis
