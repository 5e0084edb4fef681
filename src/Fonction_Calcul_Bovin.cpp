#include "Fonction_Calcul_Bovin.h"

namespace carvalis {

Expected<Alloc_fact> calcul_bovin(const ItemView &records)
{
    return computeAllocation(records);
}

} // namespace carvalis
