#include "Fonction_Calcul_Ovin.h"

namespace carvalis {

Expected<Alloc_fact> calcul_ovin(const std::vector<CoproductRecord> &records)
{
    return computeAllocation(records);
}

} // namespace carvalis
