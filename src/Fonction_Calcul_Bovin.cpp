/*
 * Runs the shared item calculation with the bovine species settings.
 */
#include "Fonction_Calcul_Bovin.h"

#include "species.h"

namespace carvalis {

Expected<Alloc_fact> calcul_bovin(const ItemView &records)
{
    return calculateAs(kBovine, records);
}

} // namespace carvalis
