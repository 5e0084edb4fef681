/*
 * Runs the shared item calculation with the ovine species settings.
 */
#include "Fonction_Calcul_Ovin.h"

#include "species.h"

namespace carvalis {

Expected<Alloc_fact> calcul_ovin(const ItemView &records)
{
    return calculateAs(kOvine, records);
}

} // namespace carvalis
