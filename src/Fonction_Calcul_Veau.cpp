#include "Fonction_Calcul_Veau.h"

namespace carvalis {

Expected<Alloc_fact> calcul_veau(const ItemView &records)
{
    return computeAllocation(records);
}

} // namespace carvalis
