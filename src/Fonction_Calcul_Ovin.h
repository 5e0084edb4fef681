#pragma once
#include "allocation.h"

namespace carvalis {

// The calculation of kOvine (species.h) on the records of one item.
Expected<Alloc_fact> calcul_ovin(const ItemView &records);

} // namespace carvalis
