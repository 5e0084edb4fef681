#pragma once
#include "allocation.h"

namespace carvalis {

Expected<Alloc_fact> calcul_veau(const ItemView &records);

} // namespace carvalis
