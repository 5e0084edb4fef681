/*
 * Holds the fixed vocabularies of co-product records (column titles, destinations and tissue
 * groups) and maps a text to its place in one of them by exact lookup.
 */
#include "coproduct_record.h"

namespace carvalis {

// Indexed by Field: fieldTitled casts a title's place to Field, so the titles follow the enum's
// order.
const std::array<const char *, kFieldCount> titres = {
    "Species", "Breed", "Category", "Rearing Method", "Co-product", "Destination",
    "Group of tissues", "BW (%)", "Water (%)", "DM  (%)", "Lipids  (%)", "Proteins (%)",
    "Gompertz Coeff.", "EBW0", "EBWm", "EBWsl", "FAT0", "FATm", "FATsl", "Rwp", "Z1prot",
    "Z2lip", "Act. Coeff.", "Energy for Maint.", "Value", "Carcass Yield",
};

const std::array<const char *, 8> destinations = {
    "Pet food", "PAP C3", "Gelatin C3", "C1-C2 for disposal", "Skin tannery C3",
    "Human food", "Fat and greaves C3", "Spreading/Compost",
};

const std::array<const char *, 5> tissueGroups = {
    "whole body", "Carcass", "GIT", "Liver", "Others",
};

namespace {

// Linear and byte for byte, so case and every space must match; the first match wins.
template <std::size_t N>
std::optional<std::size_t> indexIn(const std::array<const char *, N> &vocabulary, std::string_view text)
{
    for (std::size_t i = 0; i < N; ++i)
        if (text == vocabulary[i])
            return i;
    return std::nullopt;
}

} // namespace

int tissueGroupRow(std::string_view group)
{
    const std::optional<std::size_t> row = indexIn(tissueGroups, group);
    // An unknown group gives -1 rather than an empty optional.
    return row ? static_cast<int>(*row) : -1;
}

std::optional<std::size_t> destinationIndex(std::string_view destination)
{
    return indexIn(destinations, destination);
}

std::optional<Field> fieldTitled(std::string_view title)
{
    const std::optional<std::size_t> field = indexIn(titres, title);
    return field ? std::optional<Field>(static_cast<Field>(*field)) : std::nullopt;
}

} // namespace carvalis
