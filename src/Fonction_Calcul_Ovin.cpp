#include "Fonction_Calcul_Ovin.h"

namespace carvalis {

Expected<Alloc_fact> calcul_ovin(const ItemView &records)
{
    return computeAllocation(records);
}

} // namespace carvalis
