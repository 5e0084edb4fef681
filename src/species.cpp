/*
 * Looks up an item's species in a table of calculable species and calculates the item with that
 * species' function. calculableItem reads the inputs once and keeps them together with the
 * function, so that callers can compute again on changed copies.
 */
#include "species.h"

namespace carvalis {

namespace {

Problem noCalculationFor(std::string_view species, SpeciesTable table)
{
    // The species stays as the file holds it: a message line's escaping is its writer's.
    return Problem{"no calculation exists for the species \"" + std::string(species) + "\"; only "
                   + speciesList("and", table) + " can be calculated"};
}

} // namespace

const SpeciesEntry *findSpecies(std::string_view name, SpeciesTable table)
{
    for (const SpeciesEntry &species : table)
        if (species.name == name)
            return &species;
    // The first entry with that exact name wins; no match gives null, which callers turn into a
    // problem.
    return nullptr;
}

std::string speciesList(std::string_view lastJoin, SpeciesTable table)
{
    std::string list;
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (i > 0)
            list += i + 1 < table.size() ? ", " : " " + std::string(lastJoin) + " ";
        list += table[i].name;
    }
    return list;
}

Expected<Alloc_fact> calculateAs(const SpeciesEntry &species, const ItemView &records)
{
    const Expected<ItemInputs> inputs = readItemInputs(records);
    if (!inputs)
        return inputs.problem();
    // The records' own species field is not consulted; the entry passed in decides the
    // calculation.
    return species.calculate(*inputs);
}

Expected<CalculableItem> calculableItem(const ItemView &records, SpeciesTable table)
{
    if (records.empty())
        return Problem{"the item has no records"};
    // The first record's species stands for the whole item.
    const std::string_view name = records.field(0, Field::Species);
    const SpeciesEntry *species = findSpecies(name, table);
    if (!species)
        return noCalculationFor(name, table);
    Expected<ItemInputs> inputs = readItemInputs(records);
    if (!inputs)
        return inputs.problem();
    return CalculableItem{species->calculate, std::move(*inputs)};
}

Expected<Alloc_fact> calculateBySpecies(const ItemView &records, SpeciesTable table)
{
    const Expected<CalculableItem> item = calculableItem(records, table);
    if (!item)
        return item.problem();
    return item->calculate(item->inputs);
}

} // namespace carvalis
