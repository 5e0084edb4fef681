/*
 * Runs the shared item calculation with the calf species settings.
 */
#include "Fonction_Calcul_Veau.h"

#include "species.h"

namespace carvalis {

Expected<Alloc_fact> calcul_veau(const ItemView &records)
{
    return calculateAs(kCalf, records);
}

} // namespace carvalis
