#include "coproduct_record.h"

namespace carvalis {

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

int tissueGroupRow(std::string_view group)
{
    for (std::size_t i = 0; i < tissueGroups.size(); ++i)
        if (group == tissueGroups[i])
            return static_cast<int>(i);
    return -1;
}

} // namespace carvalis
