#include "Fonction_Calcul_Veau.h"

namespace carvalis {

Expected<Alloc_fact> calcul_veau(const std::vector<CoproductRecord> &records)
{
    return computeAllocation(records);
}

} // namespace carvalis
