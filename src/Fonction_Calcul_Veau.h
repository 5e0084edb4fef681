#pragma once
#include "allocation.h"

namespace carvalis {

// The calculation of kCalf (species.h) on the records of one item.
Expected<Alloc_fact> calcul_veau(const ItemView &records);

} // namespace carvalis
