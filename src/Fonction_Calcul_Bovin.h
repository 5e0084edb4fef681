#pragma once
#include "allocation.h"

namespace carvalis {

// The calculation of kBovine (species.h) on the records of one item.
Expected<Alloc_fact> calcul_bovin(const ItemView &records);

} // namespace carvalis
