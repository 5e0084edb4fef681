#include "Fonction_Calcul_Bovin.h"

namespace carvalis {

Expected<Alloc_fact> calcul_bovin(const std::vector<CoproductRecord> &records)
{
    return computeAllocation(records);
}

} // namespace carvalis
